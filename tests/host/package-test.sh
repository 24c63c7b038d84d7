#!/usr/bin/env bash
# Installs the library alone (the install component NimData) into a temporary prefix and builds,
# against the installed tree alone and without a C++ standard of their own, the smallest program as
# the README gives it (its listing and CMake file taken out of README.md into an empty folder; they
# are examples/minimal as it is) and the example program (examples/nimdata); both find the package
# as find_package(NimData 3300). Runs both: the smallest one without a product INI, the example its
# walk-through. Links the smallest one by hand too, with the README's link line for a build without
# CMake.
#
#   package-test.sh <cmake> <build folder> <source folder> <C++ compiler> [compile and link flags]
set -euo pipefail
cmake=$1 build=$2 source=$3 compiler=$4 flags=${5:-}
root=$(mktemp -d "${TMPDIR:-/tmp}/nim-package.XXXXXX")
trap 'rm -rf "$root"' EXIT
fail() { echo "$*" >&2; exit 1; }

"$cmake" --install "$build" --prefix "$root/prefix" --component NimData > "$root/install.log"
[ -f "$root/prefix/include/nimdata/host/LibraryHost.h" ] || fail "the headers are not below include/nimdata"
[ ! -e "$root/prefix/lib/nimdataui" ] && [ ! -e "$root/prefix/bin" ] && [ ! -e "$root/prefix/include/sibling" ] \
  || fail "the component NimData installed more than the library: $(ls "$root/prefix" "$root/prefix/lib")"
! grep -q 'include/nimdata"' "$root/prefix/lib/cmake/NimData/NimDataTargets.cmake" \
  || fail "include/nimdata is on the package's include path"
! grep -rqE '#include "(platform|foundation|dbkernel|config|dbaccess|tables|gaebxml|host)/' "$root/prefix/include/nimdata" \
  || fail "an installed header includes another without the nimdata/ prefix"

# The README shows the smallest program and its CMake file as they are.
readme=$(cat "$source/README.md")
for file in minimal.cpp CMakeLists.txt; do
  block=$(sed 's/^./    &/' "$source/examples/minimal/$file")
  [[ "$readme" == *"$block"* ]] || fail "README.md does not show examples/minimal/$file as it is"
done
# The listing and the CMake file as the README gives them, in a folder of their own: the indented
# lines from the first line of each up to the other's or to the text after them.
listing() {
  awk -v from="    $1" -v to="    $2" '
    index($0, from) == 1 { on = 1 }
    on && to != "    " && index($0, to) == 1 { exit }
    on && $0 != "" && substr($0, 1, 4) != "    " { exit }
    on { print }' "$source/README.md" | sed 's/^    //' | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}'
}
mkdir "$root/minimal-src"
listing "// The smallest program of its own on the data-access library" \
  "# The smallest program of its own on the installed" > "$root/minimal-src/minimal.cpp"
listing "# The smallest program of its own on the installed" "" > "$root/minimal-src/CMakeLists.txt"
grep -q "^int main" "$root/minimal-src/minimal.cpp" && grep -q "^add_executable(minimal minimal.cpp)" \
  "$root/minimal-src/CMakeLists.txt" || fail "README.md gives no smallest program with its CMake file"

# Paths below the temporary folder are hashed relative to it, so later runs find their objects in
# the compiler cache.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
launcher=()
command -v ccache > /dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
for program in minimal nimdata; do
  from=$source/examples/$program
  [ "$program" = minimal ] && from=$root/minimal-src
  "$cmake" -S "$from" -B "$root/$program" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$root/prefix" -DCMAKE_CXX_COMPILER="$compiler" "${launcher[@]}" \
    -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_EXE_LINKER_FLAGS="$flags" > "$root/configure-$program.log" \
    || { cat "$root/configure-$program.log"; exit 1; }
  ! grep -q "CMAKE_CXX_STANDARD" "$from/CMakeLists.txt" || fail "$program sets a standard"
  "$cmake" --build "$root/$program" > "$root/build-$program.log" || { cat "$root/build-$program.log"; exit 1; }
done

# The smallest program: no product INI (its folder is empty), the user's folders below a home of
# its own, where it makes no folder but the per-user application data folder the README names.
mkdir -p "$root/home" "$root/common" "$root/data" "$root/system"
env -u XDG_CONFIG_HOME -u XDG_DATA_HOME -u XDG_DOCUMENTS_DIR -u NIM_APPDATA_DIR -u NIM_LOCAL_APPDATA_DIR \
    -u NIM_PERSONAL_DIR HOME="$root/home" NIM_COMMON_APPDATA_DIR="$root/common" TMPDIR="$root" \
    "$root/minimal/minimal" "$root/data" "SYSKONPFAD=$root/system" > "$root/minimal.txt" 2>&1 \
  || { cat "$root/minimal.txt"; exit 1; }
grep -qx "read back: Mauerwerk" "$root/minimal.txt" || { cat "$root/minimal.txt"; exit 1; }
made=$(cd "$root/home" && find . -mindepth 1 | sort | tr '\n' ' ')
[ "$made" = "./.config ./.config/Brenmark " ] || fail "the program made in the user's home: $made"
# Without its system folder it names it and fails, instead of ending by an exception.
status=0
HOME="$root/home" NIM_COMMON_APPDATA_DIR="$root/common" TMPDIR="$root" \
  "$root/minimal/minimal" "$root/data" "SYSKONPFAD=$root/missing" > "$root/missing.txt" 2>&1 || status=$?
[ "$status" = 1 ] && grep -qx "minimal: the system folder $root/missing does not exist" "$root/missing.txt" \
  || { cat "$root/missing.txt"; fail "without a system folder: status $status"; }

# The README's link line for a build without CMake, with the prefix and the program put in, links
# the smallest program too.
line=$(sed -n '/^    g++ -std=c++20 -I\/usr\/local\/include/,/-lcrypto$/p' "$source/README.md" | tr -d '\\\n')
[ -n "$line" ] || fail "README.md gives no link line for a build without CMake"
line=${line//\/usr\/local/$root/prefix}
line=${line//my_program.cpp/$root/minimal-src/minimal.cpp}
line=${line//-o my_program/-o $root/by-hand}
read -ra words <<< "$line"
# shellcheck disable=SC2086 # the flags are words of their own
"$compiler" "${words[@]:1}" $flags > "$root/by-hand.log" 2>&1 \
  || { cat "$root/by-hand.log"; fail "the README's link line does not link the smallest program"; }
mkdir -p "$root/data-by-hand"
HOME="$root/home" NIM_COMMON_APPDATA_DIR="$root/common" TMPDIR="$root" \
  "$root/by-hand" "$root/data-by-hand" "SYSKONPFAD=$root/system" > "$root/by-hand.txt" 2>&1 \
  && grep -qx "read back: Mauerwerk" "$root/by-hand.txt" || { cat "$root/by-hand.txt"; fail "linked by hand it fails"; }

TMPDIR="$root" "$root/nimdata/nimdata_example" > "$root/out.txt" || { cat "$root/out.txt"; exit 1; }
grep -q "^== Head data of a GAEB file loaded into objects ==" "$root/out.txt"
grep -q "^  4 rows" "$root/out.txt"
grep -q "^  after:  1 bill, 4 structure rows" "$root/out.txt"
echo "the smallest program and the example built against $root/prefix ran"
