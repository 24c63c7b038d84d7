#!/usr/bin/env bash
# Installs the Debian packages the build needs when they are missing, then configures and builds
# into ./build (or $NIM_BUILD_DIR). Safe to run again: it only installs and rebuilds what changed.
#
#   setup.sh [--quiet] [TARGET...]
#
# Builds the TARGETs named, else everything. NIM_JOBS limits the build's parallel jobs (default:
# the number of processors). With --quiet the build's lines go to <build folder>/build.log, shown
# only when the build fails.
set -euo pipefail
quiet=false
if [ "${1:-}" = "--quiet" ]; then
  quiet=true
  shift
fi
targets=()
[ $# -gt 0 ] && targets=(--target "$@")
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
jobs=${NIM_JOBS:-$(nproc)}
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
if $quiet; then
  if ! cmake --build "$build_dir" -j "$jobs" "${targets[@]}" > "$build_dir/build.log" 2>&1; then
    tail -n 40 "$build_dir/build.log" >&2
    echo "The build failed; its lines are in $build_dir/build.log" >&2
    exit 1
  fi
else
  cmake --build "$build_dir" -j "$jobs" "${targets[@]}"
fi
