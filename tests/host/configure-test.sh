#!/usr/bin/env bash
# Configures the tree without tests into a temporary folder, with GoogleTest, Google Benchmark and
# SQLite hidden from CMake and a compiler launcher of the user's: the configuration succeeds, names
# no test, benchmark or fuzz target, and compiles through that launcher instead of ccache.
#
#   configure-test.sh <cmake> <source folder>
set -euo pipefail
cmake=$1 source=$2
root=$(mktemp -d "${TMPDIR:-/tmp}/nim-configure.XXXXXX")
trap 'rm -rf "$root"' EXIT
fail() { echo "$*" >&2; exit 1; }

"$cmake" -S "$source" -B "$root/build" -G Ninja -DBUILD_TESTING=OFF \
  -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_SQLite3=ON -DCMAKE_CXX_COMPILER_LAUNCHER=/usr/bin/env \
  > "$root/configure.log" 2>&1 || { cat "$root/configure.log"; fail "the configuration without tests failed"; }
"$cmake" --build "$root/build" --target help > "$root/targets.txt"
grep -q "^demo:" "$root/targets.txt" || fail "no target demo"
grep -q "^NimDataUiCom:" "$root/targets.txt" || fail "no server target"
! grep -E "^(test_[a-z_]+|[a-z_]+_bench|fuzz_[a-z_]+):" "$root/targets.txt" || fail "tests, benchmarks or fuzzers are built"
rules=$root/build/CMakeFiles/rules.ninja
grep -q "/usr/bin/env" "$rules" || fail "the named compiler launcher is not used"
! grep -q "ccache" "$rules" || fail "ccache is used although another launcher is named"
echo "configured without tests, with the named launcher"
