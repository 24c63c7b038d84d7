#!/usr/bin/env bash
# The demo's part over the bus (examples/bus-demo.sh) with its output in a file, as a user keeps
# it: each request's lines (the client's own, its result and the response) stand under the
# request's heading.
#
#   bus-demo-test.sh <source folder> <build folder>
set -euo pipefail
source=$1 build=$2
out=$(mktemp "${TMPDIR:-/tmp}/nim-bus-demo-test.XXXXXX")
trap 'rm -f "$out"' EXIT
fail() { cat "$out"; echo "$*" >&2; exit 1; }

"$source/examples/bus-demo.sh" "$build" > "$out" 2>&1 || fail "the demo failed"
# The lines below the heading that begins with "== $1", up to the next heading.
section() { awk -v h="== $1" 'index($0, "== ") == 1 { on = index($0, h) == 1; next } on' "$out"; }
expect() {
  local heading=$1 lines expected
  shift
  lines=$(section "$heading")
  for expected in "$@"; do
    grep -q -- "$expected" <<< "$lines" || fail "no \"$expected\" under the heading \"$heading\""
  done
}
expect "A ZAW request" "^Version 2800.07, client {" "^ProcessRequest -> 1$" 'Library="NimDataZAW.DLL" Function="rfZAWTree"'
expect "A NimC request" "^Version 2800.07, client {" "^ProcessRequest -> 1$" 'Library="NimDataNimC_X.DLL" Function="rfPositionen"'
expect "The inventory" "^Version 2800.07, client {" "^ProcessInformation -> 1$" "^<NIMDataUI>$" "NoVersionInfo"
[ "$(grep -c '^Version 2800.07' "$out")" = 3 ] || fail "not one client line per request"
echo "each request's lines stand under its heading"
