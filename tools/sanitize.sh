#!/usr/bin/env bash
# Builds the C++ units with clang and a sanitizer, and runs their tests.
#
#   tools/sanitize.sh address,undefined   # memory errors and undefined behaviour
#   tools/sanitize.sh thread              # data races
#
# The Python extension is left out: it is loaded by an uninstrumented
# interpreter. Its C++ layers are covered by the units' own tests. pyparse is
# built too, so the parser's differential tests run against a sanitized
# parser; under the thread sanitizer the slow ones are left out.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
sanitizers="${1:?which sanitizers, e.g. address,undefined or thread}"
build_dir="$root/build-${sanitizers//,/-}"

# NOLRA_SANITIZE_UNITS overrides the list of units, e.g. "nolra-utils;nolra-ast".
units="${NOLRA_SANITIZE_UNITS:-nolra-utils;python-parser;nolra-ast}"

CC=clang CXX=clang++ "$root/tools/setup.sh" "$build_dir" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNOLRA_WERROR=ON \
  -DNOLRA_SANITIZE="$sanitizers" "-DNOLRA_UNITS=$units" >/dev/null

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
filter=()
if [ "$sanitizers" = thread ]; then filter=(-LE slow); fi
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)" "${filter[@]}"
