#!/usr/bin/env bash
# Installs the Debian packages the build needs when they are missing, then configures and builds
# into ./build (or $NIM_BUILD_DIR). Safe to run again: it only installs and rebuilds what changed.
set -euo pipefail
cd "$(dirname "$0")"

packages=(
  build-essential cmake ninja-build ccache pkg-config binutils
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libpugixml-dev libssl-dev libsqlite3-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  dbus-daemon locales
)
missing=()
# The sanitizer and fuzzing build (run-sanitizer-tests.sh): clang with its sanitizer and libFuzzer
# run-time libraries.
packages+=(clang libclang-rt-14-dev)
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

build_dir=${NIM_BUILD_DIR:-build}
# Compiler outputs cached across clones in other folders (CI builds a fresh clone).
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build_dir" -j "$(nproc)"
