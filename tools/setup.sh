#!/usr/bin/env bash
# Installs what the build needs when it is missing, finds CPython 3.10,
# configures and builds. Quick when everything is already there.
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

# Prints the path of a working interpreter of the given minor version.
find_python() {
  local version="$1" override="$2" candidate
  if [ -n "$override" ]; then
    echo "$override"
    return
  fi
  local pyenv_root="${PYENV_ROOT:-$HOME/.pyenv}"
  for candidate in "$(command -v "python$version" || true)" \
                   "$pyenv_root"/versions/"$version".*/bin/"python$version"; do
    [ -n "$candidate" ] && [ -x "$candidate" ] || continue
    if "$candidate" -c "import sys; sys.exit(sys.version_info[:2] != tuple(map(int, '$version'.split('.'))))" 2>/dev/null; then
      echo "$candidate"
      return
    fi
  done
  echo "setup: no working python$version found; set NOLRA_PYTHON" >&2
  return 1
}

install_missing_packages
python="$(find_python 3.10 "${NOLRA_PYTHON:-}")"

cmake_args=(-G Ninja -DNOLRA_PYTHON="$python")
if [ ! -f "$build_dir/CMakeCache.txt" ] || [ $# -gt 0 ]; then
  cmake -S "$root" -B "$build_dir" "${cmake_args[@]}" "$@" >&2
fi
cmake --build "$build_dir" >&2
# The interpreter, for callers that run Python against the build.
echo "$python"
