#!/usr/bin/env bash
# Two ctest processes started together in one freshly configured build folder each take in every
# test. A small project of its own, in a temporary folder (never the build folder of the run that
# runs this test), lists its GoogleTest cases through nim_test (cmake/NimHelpers.cmake), one
# executable through a wrapper as test_server_dbus is; it is configured and built. Then, in each of
# several rounds, it is configured again (as setup.sh does before every run) and tests/run-ctest.sh
# runs every test while a second ctest lists them. Last, a run that takes in fewer tests than the
# build lists (one list cut short while ctest starts, put back during the run) fails.
#
#   parallel-ctest-test.sh <cmake> <source folder> <C++ compiler>
set -euo pipefail
cmake=$1 source=$2 compiler=$3
root=$(mktemp -d "${TMPDIR:-/tmp}/nim-parallel-ctest.XXXXXX")
trap 'rm -rf "$root"' EXIT
fail() { echo "$*" >&2; exit 1; }
# Cases of each executable; with their long names each list is written in several parts.
cases=150
rounds=3

project=$root/project build=$root/build
mkdir -p "$project/tests/one" "$project/tests/two"
cat > "$project/CMakeLists.txt" << EOF
cmake_minimum_required(VERSION 3.25)
project(parallel_ctest LANGUAGES CXX)
find_package(GTest REQUIRED)
enable_testing()
include(GoogleTest)
include("$source/cmake/NimHelpers.cmake")
nim_test(one)
nim_test(two WRAPPER "$project/wrapper.sh")
# Puts the list of test_two back, so that the run ends with it whole (the last check below).
add_test(NAME restore_list COMMAND sh -c "test ! -f '$root/list' || cp '$root/list' '$build/test_two_tests.cmake'")
EOF
printf '#!/bin/sh\nexec "$@"\n' > "$project/wrapper.sh"
chmod +x "$project/wrapper.sh"
for folder in one two; do
  cat > "$project/tests/$folder/cases_test.cpp" << EOF
#include <gtest/gtest.h>
class ACaseWhoseNameIsLongSoThatTheListOfTheCasesIsLong : public ::testing::TestWithParam<int> {};
TEST_P(ACaseWhoseNameIsLongSoThatTheListOfTheCasesIsLong, PassesForEachValueItIsGivenIn_$folder) {
    EXPECT_GE(GetParam(), 0);
}
INSTANTIATE_TEST_SUITE_P(Values, ACaseWhoseNameIsLongSoThatTheListOfTheCasesIsLong, ::testing::Range(0, $cases));
EOF
done
expected=$((2 * cases + 1))

export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
launcher=()
command -v ccache > /dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
configure() {
  "$cmake" -S "$project" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="$compiler" \
    "${launcher[@]}" > "$root/configure.log" 2>&1 || { cat "$root/configure.log"; fail "the configuration failed"; }
}
configure
"$cmake" --build "$build" > "$root/build.log" 2>&1 || { cat "$root/build.log"; fail "the build failed"; }

# The number of tests a ctest output names: "Total Tests: N" of a listing, "... out of N" of a run.
total() { sed -n -e 's/^Total Tests: \([0-9]*\)$/\1/p' -e 's/.* tests failed out of \([0-9]*\)$/\1/p' "$1"; }
for round in $(seq "$rounds"); do
  configure
  "$source/tests/run-ctest.sh" "$build" -j 4 > "$root/run.txt" 2>&1 &
  run=$!
  (cd "$build" && ctest -N > "$root/listed.txt" 2>&1) &
  listing=$!
  status=0
  wait "$run" || status=$?
  wait "$listing" || { cat "$root/listed.txt"; fail "round $round: the listing failed"; }
  [ "$status" = 0 ] || { tail -n 20 "$root/run.txt"; fail "round $round: the run failed"; }
  [ "$(total "$root/run.txt")" = "$expected" ] || { tail -n 5 "$root/run.txt"; fail "round $round: the run did not run $expected tests"; }
  [ "$(total "$root/listed.txt")" = "$expected" ] || { tail -n 5 "$root/listed.txt"; fail "round $round: the listing did not list $expected tests"; }
done

# A list cut short when ctest reads it: the run takes in fewer tests than the build lists, and fails.
cp "$build/test_two_tests.cmake" "$root/list"
head -c 1000 "$root/list" | sed '$d' > "$build/test_two_tests.cmake"
status=0
"$source/tests/run-ctest.sh" "$build" -j 4 > "$root/run.txt" 2>&1 || status=$?
[ "$status" != 0 ] && grep -q "but the build lists $expected" "$root/run.txt" \
  || { tail -n 5 "$root/run.txt"; fail "a run that took in fewer tests than listed passed (status $status)"; }
echo "two ctest processes at once each took in all $expected tests in $rounds rounds; a shorter run failed"
