#!/usr/bin/env bash
# setup.sh --quiet on a machine that lacks two of the packages it installs, with stand-ins for
# dpkg-query, apt-get and sudo first on PATH (nothing is installed or removed) and setup.sh copied
# beside a small project of its own whose build folder does not exist yet. An installation whose
# tool prints hundreds of lines: the output before the build's count is a line or two naming the
# packages, the tool's lines are in <build folder>/build.log ahead of the build's, and the build
# runs. An installation that fails: its tool's lines are shown, the build does not run. Without
# --quiet the tool's lines show as the build's do.
#
#   setup-packages-test.sh <cmake> <source folder>
set -euo pipefail
cmake=$1 source=$2
root=$(mktemp -d "${TMPDIR:-/tmp}/nim-setup-packages.XXXXXX")
trap 'rm -rf "$root"' EXIT
fail() { echo "$*" >&2; exit 1; }
missing="ninja-build libgtest-dev"
# The most lines a quiet run may print before the build's count.
most_lines=3

project=$root/project bin=$root/bin
mkdir -p "$project" "$bin"
cp "$source/setup.sh" "$project/"
cat > "$project/CMakeLists.txt" << 'EOF'
cmake_minimum_required(VERSION 3.25)
project(setup_packages LANGUAGES NONE)
add_custom_command(OUTPUT stamp COMMAND ${CMAKE_COMMAND} -E touch stamp COMMENT "Making the stamp")
add_custom_target(stamped ALL DEPENDS stamp)
EOF
ln -s "$cmake" "$bin/cmake"
# Every package but those in $missing is installed.
cat > "$bin/dpkg-query" << EOF
#!/usr/bin/env bash
for p in $missing; do [ "\${@: -1}" = "\$p" ] && { echo -n "unknown ok not-installed"; exit 0; }; done
echo -n "install ok installed"
EOF
# Prints what the package tool prints for each package it installs, and records its arguments;
# with APT_FAILS set, the installation fails after its first packages.
cat > "$bin/apt-get" << 'EOF'
#!/usr/bin/env bash
echo "$*" >> "$APT_CALLS"
[ "$1" = update ] && exit 0
for i in $(seq 60); do
  echo "Selecting previously unselected package libstandin$i."
  echo "(Reading database ... $((i * 100 / 60))%"
  echo "Preparing to unpack .../libstandin${i}_1.0_amd64.deb ..."
  echo "Unpacking libstandin$i (1.0) ..."
  if [ -n "${APT_FAILS:-}" ] && [ "$i" = 3 ]; then
    echo "dpkg: error processing archive libstandin$i (--unpack): no space left on device" >&2
    echo "E: Sub-process /usr/bin/dpkg returned an error code (1)" >&2
    exit 100
  fi
  echo "Setting up libstandin$i (1.0) ..."
done
EOF
printf '#!/bin/sh\nexec "$@"\n' > "$bin/sudo"
chmod +x "$bin"/*
# The small project has no option of the build's own (CI sets NIM_WARNINGS_AS_ERRORS).
unset NIM_WARNINGS_AS_ERRORS
export PATH="$bin:$PATH" APT_CALLS="$root/apt-calls.txt" NIM_JOBS=1

# A quiet run: a line or two naming the packages, the tool's lines and the build's in the log.
build=$root/build
log=$build/build.log
NIM_BUILD_DIR=$build "$project/setup.sh" --quiet > "$root/out.txt" 2>&1 \
  || { cat "$root/out.txt"; fail "the quiet run failed"; }
before=$(sed '/build steps done/,$d' "$root/out.txt")
[ "$(wc -l <<< "$before")" -le "$most_lines" ] \
  || { cat "$root/out.txt"; fail "the quiet run printed more than $most_lines lines before the build's count"; }
for p in $missing; do
  grep -qw -- "$p" <<< "$before" || { cat "$root/out.txt"; fail "the quiet run's output does not name $p"; }
  grep -q "install .*$p" "$APT_CALLS" || fail "$p was not installed: $(cat "$APT_CALLS")"
done
! grep -q "libstandin\|Unpacking\|Setting up" "$root/out.txt" || { cat "$root/out.txt"; fail "the tool's lines are shown"; }
[ "$(grep -c "^Setting up libstandin" "$log")" = 60 ] || fail "the log lacks the tool's lines"
grep -q "Making the stamp" "$log" || fail "the log lacks the build's lines"
[ "$(grep -n "Setting up libstandin60" "$log" | cut -d: -f1)" -lt "$(grep -n "Making the stamp" "$log" | cut -d: -f1)" ] \
  || fail "the tool's lines do not come before the build's"
[ -f "$build/stamp" ] || fail "the build did not run"

# A failing installation: its tool's lines are shown (the last ones, the error among them).
rm -rf "$build"
status=0
APT_FAILS=1 NIM_BUILD_DIR=$build "$project/setup.sh" --quiet > "$root/out.txt" 2>&1 || status=$?
[ "$status" != 0 ] || fail "a failing installation did not fail the run"
grep -q "^E: Sub-process /usr/bin/dpkg returned an error code (1)$" "$root/out.txt" \
  && grep -q "^Unpacking libstandin3 (1.0) ...$" "$root/out.txt" \
  || { cat "$root/out.txt"; fail "a failing installation does not show its tool's lines"; }
grep -q "$log" "$root/out.txt" || { cat "$root/out.txt"; fail "a failing installation does not name the log"; }
[ ! -e "$build/stamp" ] || fail "the build ran after a failing installation"

# Without --quiet the tool's lines show.
rm -rf "$build"
NIM_BUILD_DIR=$build "$project/setup.sh" > "$root/out.txt" 2>&1 || { cat "$root/out.txt"; fail "the run without --quiet failed"; }
[ "$(grep -c "^Setting up libstandin" "$root/out.txt")" = 60 ] || fail "the run without --quiet hides the tool's lines"
echo "a quiet set-up named the packages it installed in at most $most_lines lines, logged the tool's lines and showed them when it failed"
