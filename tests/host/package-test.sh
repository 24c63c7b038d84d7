#!/usr/bin/env bash
# Installs the build into a temporary prefix, builds the example program against the installed
# tree alone (find_package(NimData)) and runs its walk-through.
#
#   package-test.sh <cmake> <build folder> <source folder> <C++ compiler> [compile and link flags]
set -euo pipefail
cmake=$1 build=$2 source=$3 compiler=$4 flags=${5:-}
root=$(mktemp -d "${TMPDIR:-/tmp}/nim-package.XXXXXX")
trap 'rm -rf "$root"' EXIT
"$cmake" --install "$build" --prefix "$root/prefix" > "$root/install.log"
# Paths below the temporary folder are hashed relative to it, so later runs find their objects in
# the compiler cache.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
launcher=()
command -v ccache > /dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
"$cmake" -S "$source/examples/nimdata" -B "$root/example" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$root/prefix" -DCMAKE_CXX_COMPILER="$compiler" "${launcher[@]}" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" > "$root/configure.log" \
  || { cat "$root/configure.log"; exit 1; }
"$cmake" --build "$root/example" > "$root/build.log" || { cat "$root/build.log"; exit 1; }
TMPDIR="$root" "$root/example/nimdata_example" > "$root/out.txt" || { cat "$root/out.txt"; exit 1; }
grep -q "^== Head data of a GAEB file loaded into objects ==" "$root/out.txt"
grep -q "^  4 rows" "$root/out.txt"
grep -q "^  after:  0 bills, 0 structure rows" "$root/out.txt"
echo "the example built against $root/prefix ran its walk-through"
