#!/usr/bin/env bash
# Sets up (packages, build of everything) and runs every test, as many at once as NIM_JOBS says
# (default: the number of processors).
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh
cd "${NIM_BUILD_DIR:-build}"
ctest --output-on-failure -j "${NIM_JOBS:-$(nproc)}" --timeout 900
