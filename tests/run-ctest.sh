#!/usr/bin/env bash
# Runs every test of a build folder through ctest with the arguments given (no selection such as -R),
# and fails when the run took in fewer tests than the build lists (ctest -N after the run): a list
# that was read while it changed must not end in a green run.
#
#   run-ctest.sh <build folder> [ctest arguments...]
set -euo pipefail
build=$1
shift
cd "$build"
log=$(mktemp "${TMPDIR:-/tmp}/nim-ctest.XXXXXX")
trap 'rm -f "$log"' EXIT
status=0
ctest "$@" | tee "$log" || status=$?
# "100% tests passed, 0 tests failed out of 1551"; none when ctest found no test.
ran=$(sed -n 's/.* tests failed out of \([0-9]*\)$/\1/p' "$log" | tail -n 1)
listed=$(ctest -N | sed -n 's/^Total Tests: \([0-9]*\)$/\1/p')
if [ "${ran:-0}" != "${listed:-0}" ]; then
  echo "ctest ran ${ran:-0} tests, but the build lists ${listed:-0}: the run did not take in every test" >&2
  exit 1
fi
exit "$status"
