#!/usr/bin/env bash
# Builds the parser and its tests with clang 14, AddressSanitizer and
# UndefinedBehaviorSanitizer in a build directory of its own, and runs them.
# When the build also has tools/pyparse, the differential tests run against
# the sanitized pyparse too: the syntax cases (deep nesting, a megabyte on one
# line, many broken texts), the mutation run and the whole corpus, about half
# a minute together.
#
#   python-parser/tests/run-sanitized.sh [--quick]
#
# --quick leaves out the tests labelled slow (mutation and corpus).
# NOLRA_PARSER_ASAN_BUILD overrides the build directory (default
# build-parser-asan); NOLRA_WERROR=OFF lets warnings pass (default ON, as in
# CI).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="${NOLRA_PARSER_ASAN_BUILD:-$root/build-parser-asan}"
ctest_filter=()
if [ "${1:-}" = "--quick" ]; then ctest_filter=(-LE slow); fi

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
