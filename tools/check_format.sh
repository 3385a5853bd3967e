#!/usr/bin/env bash
# Fails when a C++ file of the project drifts from .clang-format. The
# generated tables (*.inc) are left as their generators write them.
#
#   tools/check_format.sh        # lists the files that drift
#   tools/check_format.sh --fix  # formats them
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# The formatter's output changes between versions: the one set-up installs.
formatter="${CLANG_FORMAT:-clang-format-14}"
cd "$root"
mapfile -t files < <(git ls-files '*.cc' '*.h')
if [ "${1:-}" = "--fix" ]; then
  "$formatter" -i "${files[@]}"
  exit 0
fi
drift=()
for file in "${files[@]}"; do
  "$formatter" --dry-run --Werror "$file" >/dev/null 2>&1 || drift+=("$file")
done
if ((${#drift[@]})); then
  echo "format: these files drift from .clang-format (tools/check_format.sh --fix):" >&2
  printf '  %s\n' "${drift[@]}" >&2
  exit 1
fi
