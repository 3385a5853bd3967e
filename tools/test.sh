#!/usr/bin/env bash
# Builds everything and runs every test suite: a check that the C++ sources
# keep the project's format (tools/check_format.sh), the release build's
# tests, then a little over a minute of fuzzing the parser and extraction,
# then the C++ tests again under AddressSanitizer with
# UndefinedBehaviorSanitizer and under ThreadSanitizer.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

"$root/tools/setup.sh" release -DNOLRA_WERROR=ON >/dev/null
echo "== format"
"$root/tools/check_format.sh"
(cd "$root" && ctest --preset release -j "$(nproc)")

echo "== parser fuzzing for 35 s"
"$root/python-parser/fuzz/run.sh" 35
echo "== extraction fuzzing for 35 s"
"$root/nolra-ast/fuzz/run.sh" 35
echo "== C++ tests under address and undefined-behaviour sanitizers"
"$root/tools/sanitize.sh" asan
echo "== C++ tests under the thread sanitizer"
"$root/tools/sanitize.sh" tsan
