#!/usr/bin/env bash
# Installs what the build needs when it is missing, configures one of the
# presets of CMakePresets.json (CMake finds CPython 3.10) and builds it.
# Quick when everything is already there. Prints the build directory.
#
#   tools/setup.sh [PRESET] [extra cmake arguments...]   # default: release
#
# NOLRA_PYTHON overrides the CPython 3.10 interpreter to build against.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
preset="${1:-release}"
shift || true

packages=(cmake ninja-build g++ clang libclang-rt-14-dev clang-format-14 pkg-config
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
cd "$root"
configure_log="$(cmake --preset "$preset" "$@")"
echo "$configure_log" >&2
build_dir="$(sed -n 's/^-- Build files have been written to: //p' <<<"$configure_log")"
cmake --build --preset "$preset" >&2
echo "$build_dir"
