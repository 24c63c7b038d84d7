#!/usr/bin/env bash
# Installs the Debian packages the build needs when they are missing, then configures and builds
# into ./build (or $NIM_BUILD_DIR). Safe to run again: it only installs and rebuilds what changed.
#
#   setup.sh [--quiet] [TARGET...]
#
# Builds the TARGETs named, else everything. NIM_JOBS limits the build's parallel jobs (default:
# the number of processors). With --quiet the package tool's lines and the build's are appended to
# <build folder>/build.log and shown only when the installation or the build fails: a line names the
# packages being installed, and only the build's count of steps done is shown.
# NIM_WARNINGS_AS_ERRORS=ON (CI) makes a compiler warning in the project's own code fail the build.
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
# The sanitizer and fuzzing build (run-sanitizer-tests.sh): clang with its sanitizer and libFuzzer
# run-time libraries.
packages+=(clang libclang-rt-14-dev)
build_dir=${NIM_BUILD_DIR:-build}
log=$build_dir/build.log
# With --quiet each run's lines are appended to the log under a heading of their own, so that a later
# run that has nothing to build keeps the lines of the one that built; log_start writes the heading
# and keeps where this run's lines begin.
log_start() {
  mkdir -p "$build_dir"
  start=$(stat -c %s "$log" 2>/dev/null || echo 0)
  echo "== $(date '+%Y-%m-%d %H:%M:%S') $* ==" >> "$log"
}
# The last lines of this run's in the log, and what failed.
log_failed() {
  tail -c +"$((start + 1))" "$log" | tail -n 40 >&2
  echo "$1; its lines are in $log" >&2
  exit 1
}

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  install=(apt-get install -y -qq --no-install-recommends "${missing[@]}")
  if $quiet; then
    # apt-get -qq does not quiet dpkg under it: its hundreds of lines go to the log.
    echo "Installing the packages the build needs: ${missing[*]} (their lines go to $log)"
    log_start "${install[@]}"
    { $sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $sudo "${install[@]}"; } >> "$log" 2>&1 \
      || log_failed "The installation of the packages failed"
  else
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo "${install[@]}"
  fi
fi

# Compiler outputs cached across clones in other folders (CI builds a fresh clone).
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
jobs=${NIM_JOBS:-$(nproc)}
options=()
[ -n "${NIM_WARNINGS_AS_ERRORS:-}" ] && options+=(-DNIM_WARNINGS_AS_ERRORS="$NIM_WARNINGS_AS_ERRORS")
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "${options[@]}" >/dev/null
if $quiet; then
  log_start cmake --build "$build_dir" "${targets[@]}"
  cmake --build "$build_dir" -j "$jobs" "${targets[@]}" >> "$log" 2>&1 &
  build=$!
  # Ninja's count of steps done ("[12/310]") of this run: on a terminal one line rewritten every
  # second, else a line every 10 seconds while it moves.
  every=10 tty=false shown="" last=$SECONDS
  [ -t 1 ] && every=1 tty=true
  while kill -0 "$build" 2>/dev/null; do
    sleep 0.5
    (( SECONDS - last >= every )) || continue
    last=$SECONDS
    # No count yet is no failure (grep finds nothing, which pipefail would make one).
    step=$(tail -c +"$((start + 1))" "$log" | { grep -o '^\[[0-9]*/[0-9]*\]' || true; } | tail -n 1 | tr -d '[]')
    [ -n "$step" ] && [ "$step" != "$shown" ] || continue
    if $tty; then printf '\r  %s of %s build steps done' "${step%/*}" "${step#*/}"
    else echo "  ${step%/*} of ${step#*/} build steps done"; fi
    shown=$step
  done
  $tty && [ -n "$shown" ] && echo
  wait "$build" || log_failed "The build failed"
else
  cmake --build "$build_dir" -j "$jobs" "${targets[@]}"
fi
