#!/usr/bin/env bash
# Builds the C++ units with clang and a sanitizer, and runs their tests
# (presets asan and tsan of CMakePresets.json).
#
#   tools/sanitize.sh asan   # memory errors and undefined behaviour
#   tools/sanitize.sh tsan   # data races
#
# The Python extension is left out: it is loaded by an uninstrumented
# interpreter. Its C++ layers are covered by the units' own tests. pyparse is
# built too, so the parser's differential tests run against a sanitized
# parser; under the thread sanitizer they are left out, with the slow tests,
# since they parse on one thread.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
preset="${1:?which preset: asan or tsan}"
shift

"$root/tools/setup.sh" "$preset" "$@" >/dev/null
cd "$root"
ctest --preset "$preset" -j "$(nproc)"
