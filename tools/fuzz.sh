#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer, and fuzzes one of them for a bounded time from
# its seed inputs. Fails on any crash, sanitizer report, leak or timeout; the
# input that caused it is kept in the artifact directory and printed. Each
# unit's fuzz/run.sh calls this with its own target, dictionaries and seeds.
#
#   tools/fuzz.sh TARGET SECONDS DICTIONARY[:DICTIONARY...] SEED_DIR...
#
# The build is the fuzz preset of CMakePresets.json. NOLRA_FUZZ_ARTIFACTS
# overrides the directory for failing inputs (default
# BUILD/fuzz-artifacts/TARGET).
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
target="${1:?libFuzzer target}"
seconds="${2:?seconds}"
dictionaries="${3:?dictionaries}"
shift 3
build_dir="$("$root/tools/setup.sh" fuzz)"
artifacts="${NOLRA_FUZZ_ARTIFACTS:-$build_dir/fuzz-artifacts/$target}"

fuzzer="$(find "$build_dir" -name "$target" -type f -perm -u+x | head -n 1)"
if [ -z "$fuzzer" ]; then
  echo "fuzz: $target was not built" >&2
  exit 1
fi

corpus="$(mktemp -d)"
# libFuzzer takes one dictionary: the given ones, joined.
dictionary="$(mktemp)"
trap 'rm -rf "$corpus" "$dictionary"' EXIT
IFS=: read -r -a dictionary_files <<<"$dictionaries"
cat "${dictionary_files[@]}" >"$dictionary"
mkdir -p "$artifacts"
log="$build_dir/$target.log"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:allocator_may_return_null=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

echo "fuzz: running $fuzzer for ${seconds}s" >&2
set +e
"$fuzzer" "$corpus" "$@" \
  -dict="$dictionary" \
  -max_total_time="$seconds" -max_len=8192 -timeout=20 -rss_limit_mb=4096 \
  -artifact_prefix="$artifacts/" -print_final_stats=1 2>"$log"
status=$?
set -e
tail -n 25 "$log" >&2
if [ "$status" -ne 0 ]; then
  echo "fuzz: FAILED (exit $status); full log: $log" >&2
  for f in "$artifacts"/*; do
    [ -f "$f" ] || continue
    echo "fuzz: failing input $f:" >&2
    od -c "$f" | head -n 20 >&2
  done
  exit 1
fi
echo "fuzz: no failure in ${seconds}s" >&2
