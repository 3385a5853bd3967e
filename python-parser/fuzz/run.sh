#!/usr/bin/env bash
# Builds the parser's libFuzzer target with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and fuzzes it for a bounded time from the seed
# inputs (seeds/ and the differential tests' fixtures). Fails on any crash,
# sanitizer report, leak or timeout; the input that caused it is kept in the
# artifact directory and printed.
#
#   python-parser/fuzz/run.sh [SECONDS]        # default 60
#
# NOLRA_FUZZ_BUILD overrides the build directory (default build-fuzz),
# NOLRA_FUZZ_ARTIFACTS the directory for failing inputs.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
seconds="${1:-60}"
build_dir="${NOLRA_FUZZ_BUILD:-$root/build-fuzz}"
artifacts="${NOLRA_FUZZ_ARTIFACTS:-$build_dir/fuzz-artifacts}"

# The fuzz directory is part of the parser's build once its CMakeLists adds
# it; until then it is added here as a unit of its own.
units="nolra-utils;python-parser"
if ! grep -q 'add_subdirectory(fuzz)' "$root/python-parser/CMakeLists.txt"; then
  units="$units;python-parser/fuzz"
fi

CC=clang CXX=clang++ "$root/tools/setup.sh" "$build_dir" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DNOLRA_SANITIZE=address,undefined \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link \
  -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link \
  -DNOLRA_FUZZ=ON -DNOLRA_BUILD_TESTS=OFF \
  "-DNOLRA_UNITS=$units" >/dev/null

fuzzer="$(find "$build_dir" -name pyparser_libfuzzer -type f -perm -u+x | head -n 1)"
if [ -z "$fuzzer" ]; then
  echo "fuzz: pyparser_libfuzzer was not built (is python-parser/fuzz part of the build?)" >&2
  exit 1
fi

corpus="$(mktemp -d)"
trap 'rm -rf "$corpus"' EXIT
mkdir -p "$artifacts"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:allocator_may_return_null=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

echo "fuzz: running $fuzzer for ${seconds}s" >&2
set +e
"$fuzzer" "$corpus" "$here/seeds" "$here/../tests/diff/fixtures" \
  -dict="$here/python.dict" \
  -max_total_time="$seconds" -max_len=8192 -timeout=20 -rss_limit_mb=4096 \
  -artifact_prefix="$artifacts/" -print_final_stats=1 2>"$build_dir/fuzz.log"
status=$?
set -e
tail -n 25 "$build_dir/fuzz.log" >&2
if [ "$status" -ne 0 ]; then
  echo "fuzz: FAILED (exit $status); full log: $build_dir/fuzz.log" >&2
  for f in "$artifacts"/*; do
    [ -f "$f" ] || continue
    echo "fuzz: failing input $f:" >&2
    od -c "$f" | head -n 20 >&2
  done
  exit 1
fi
echo "fuzz: no failure in ${seconds}s" >&2
