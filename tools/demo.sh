#!/usr/bin/env bash
# Builds the module and runs the main job.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
python="$("$root/tools/setup.sh" "$root/build")"
PYTHONPATH="$root/build/python" exec "$python" "$root/tools/demo.py"
