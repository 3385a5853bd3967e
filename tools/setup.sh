#!/usr/bin/env bash
# Installs what the build needs when it is missing, configures (CMake finds
# CPython 3.10) and builds. Quick when everything is already there.
#
#   tools/setup.sh [BUILD_DIR] [extra cmake arguments...]
#
# NOLRA_PYTHON overrides the CPython 3.10 interpreter to build against.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${1:-$root/build}"
shift || true

packages=(cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
          libre2-dev liburiparser-dev libicu-dev libgtest-dev)

install_missing_packages() {
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if ((${#missing[@]})); then
    echo "setup: installing ${missing[*]}" >&2
    local sudo=""
    [ "$(id -u)" = 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >&2
  fi
}

install_missing_packages

# CMake finds CPython 3.10 (cmake/NolraPython.cmake), or takes NOLRA_PYTHON.
if [ ! -f "$build_dir/CMakeCache.txt" ] || [ $# -gt 0 ]; then
  cmake -S "$root" -B "$build_dir" -G Ninja "$@" >&2
fi
cmake --build "$build_dir" >&2
# The interpreter, for callers that run Python against the build.
sed -n 's/^NOLRA_PYTHON_EXECUTABLE:INTERNAL=//p' "$build_dir/CMakeCache.txt"
