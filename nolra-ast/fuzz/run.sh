#!/usr/bin/env bash
# Fuzzes extraction for a bounded time from the seed inputs (seeds/ and the
# example project), with clang, AddressSanitizer and UndefinedBehaviorSanitizer
# (see tools/fuzz.sh). Fails on any crash, sanitizer report, leak or timeout;
# the input that caused it is kept in the artifact directory and printed.
#
#   nolra-ast/fuzz/run.sh [SECONDS]        # default 60
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
exec "$root/tools/fuzz.sh" nolra_ast_libfuzzer "${1:-60}" \
  "$root/python-parser/fuzz/python.dict:$here/extraction.dict" \
  "$here/seeds" "$root/examples/project"
