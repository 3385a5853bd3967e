#!/usr/bin/env bash
# Builds the module and runs the main job.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$("$root/tools/setup.sh" release)"
python="$(sed -n 's/^NOLRA_PYTHON_EXECUTABLE:INTERNAL=//p' "$build/CMakeCache.txt")"
PYTHONPATH="$build/python" exec "$python" "$root/tools/demo.py"
