#!/usr/bin/env bash
# Sets up (packages, build) and runs the demo: a client program sends requests to the server over a
# private session bus, and the example plug-in answers them; then a program of its own hosts the
# data-access library and walks through it in a temporary data environment.
#
# The package tool's lines (a line names the packages it installs) and the build's are appended to
# <build folder>/build.log and the build's count of steps done is shown; NIM_VERBOSE=1 shows the
# lines instead.
set -euo pipefail
cd "$(dirname "$0")"
build=${NIM_BUILD_DIR:-build}
echo "== Building into $build (packages as needed; NIM_VERBOSE=1 shows the build) =="
echo "The first build takes several minutes; later ones only rebuild what changed."
# Only the programs the demo runs and the examples beside them (the target "demo"); ./run-tests.sh
# builds the rest.
if [ "${NIM_VERBOSE:-0}" = "1" ]; then ./setup.sh demo; else ./setup.sh --quiet demo; fi
examples/bus-demo.sh "$build"
echo
echo "== The data-access library hosted by a program of its own: $build/examples/nimdata/nimdata_example =="
"$build/examples/nimdata/nimdata_example"
