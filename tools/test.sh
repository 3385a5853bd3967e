#!/usr/bin/env bash
# Builds everything and runs every test suite.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="$root/build"

"$root/tools/setup.sh" "$build_dir" -DNOLRA_WERROR=ON >/dev/null
ctest --test-dir "$build_dir" --output-on-failure -j "$(nproc)"
