#!/usr/bin/env bash
# Fuzzes the parser for a bounded time from the seed inputs (seeds/ and the
# differential tests' fixtures), with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer (see tools/fuzz.sh). Fails on any crash,
# sanitizer report, leak or timeout; the input that caused it is kept in the
# artifact directory and printed.
#
#   python-parser/fuzz/run.sh [SECONDS]        # default 60
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
exec "$root/tools/fuzz.sh" pyparser_libfuzzer "${1:-60}" "$here/python.dict" \
  "$here/seeds" "$here/../tests/diff/fixtures"
