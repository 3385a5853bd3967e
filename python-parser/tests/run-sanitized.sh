#!/usr/bin/env bash
# Builds the parser and its tests with clang 14, AddressSanitizer and
# UndefinedBehaviorSanitizer in a build directory of its own, and runs them.
# When the build also has tools/pyparse, the differential syntax cases run
# against the sanitized pyparse too (they feed it deep nesting, a megabyte on
# one line and many broken texts).
#
#   python-parser/tests/run-sanitized.sh [--all]
#
# --all also runs the tests labelled slow (the mutation and corpus runs),
# which take a few minutes under the sanitizers. NOLRA_PARSER_ASAN_BUILD
# overrides the build directory (default build-parser-asan); NOLRA_WERROR=OFF
# lets warnings pass (default ON, as in CI).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="${NOLRA_PARSER_ASAN_BUILD:-$root/build-parser-asan}"
ctest_filter=(-LE slow)
if [ "${1:-}" = "--all" ]; then ctest_filter=(); fi

units="nolra-utils;python-parser"
# pyparse comes from tools/; build that unit too when it is there.
if [ -f "$root/tools/CMakeLists.txt" ]; then units="$units;tools"; fi

compiler=clang++
command -v clang++-14 >/dev/null && compiler=clang++-14
c_compiler=clang
command -v clang-14 >/dev/null && c_compiler=clang-14

CC="$c_compiler" CXX="$compiler" "$root/tools/setup.sh" "$build_dir" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNOLRA_WERROR="${NOLRA_WERROR:-ON}" \
  -DNOLRA_SANITIZE=address,undefined "-DNOLRA_UNITS=$units" >/dev/null

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
ctest --test-dir "$build_dir/python-parser" --output-on-failure -j "$(nproc)" "${ctest_filter[@]}"
