#!/usr/bin/env bash
# pyparse --dump writes whole trees of chains far deeper than the parser's
# nesting limit, with its stack cut to that of an indexing worker
# (pyparser::kThreadStackBytes, in KiB).
#
#   python-parser/tools/pyparse_dump_test.sh PYPARSE STACK_KIB
set -euo pipefail
pyparse="${1:?path of pyparse}"
stack_kib="${2:?stack size in KiB}"
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT

# COUNT times TEXT, in which awk reads escapes such as \n.
repeat() {
  awk -v text="$1" -v n="$2" 'BEGIN { for (i = 0; i < n; i++) printf "%s", text }'
}

# "a" and then COUNT times LINK, on one line.
chain() {
  printf 'a'
  repeat "$1" "$2"
  printf '\n'
}

chain '.b' 200000 >"$dir/attributes.py"
chain '()' 200000 >"$dir/calls.py"
chain '[0]' 200000 >"$dir/subscripts.py"
chain ' + a' 200000 >"$dir/sums.py"
{ printf 'if a:\n    pass\n'; repeat 'elif a:\n    pass\n' 100000; } >"$dir/elifs.py"

failed=0
for file in "$dir"/*.py; do
  name="$(basename "$file")"
  if ! (ulimit -s "$stack_kib" && exec "$pyparse" --dump "$file") >"$dir/out.json"; then
    echo "FAILED: pyparse --dump $name did not finish" >&2
    failed=1
  elif [ "$(tail -c 20 "$dir/out.json")" != '"type_ignores": []}' ]; then
    echo "FAILED: pyparse --dump $name wrote an incomplete tree" >&2
    failed=1
  else
    echo "ok: $name"
  fi
done
exit "$failed"
