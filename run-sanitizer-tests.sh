#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into build-sanitize/
# ($NIM_SANITIZE_BUILD_DIR names another folder) and runs every test there. It uses clang when it
# is installed: then the fuzz targets are also built as libFuzzer fuzzers, and each fuzzes briefly
# as a test of its own; else g++. Needs the packages ./setup.sh installs.
# NIM_WARNINGS_AS_ERRORS=ON (CI) makes a compiler warning in the project's own code fail the build.
set -euo pipefail
cd "$(dirname "$0")"

build_dir=${NIM_SANITIZE_BUILD_DIR:-build-sanitize}
options=(-DCMAKE_C_COMPILER=gcc -DCMAKE_CXX_COMPILER=g++)
if command -v clang++ >/dev/null; then
  options=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
fi
[ -n "${NIM_WARNINGS_AS_ERRORS:-}" ] && options+=(-DNIM_WARNINGS_AS_ERRORS="$NIM_WARNINGS_AS_ERRORS")
echo "Sanitizer build with ${options[1]#*=} in $build_dir"
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNIM_SANITIZE=ON "${options[@]}" >/dev/null
cmake --build "$build_dir" -j "${NIM_JOBS:-$(nproc)}"

# Any finding ends the test that made it, with the report in its output.
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp}
cd "$build_dir"
ctest --output-on-failure -j "${NIM_JOBS:-$(nproc)}" --timeout 900
