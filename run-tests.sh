#!/usr/bin/env bash
# Sets up (packages, build of everything) and runs every test, as many at once as NIM_JOBS says
# (default: the number of processors). A run that took in fewer tests than the build lists fails.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh
# Fails also when ctest took in fewer tests than the build lists.
tests/run-ctest.sh "${NIM_BUILD_DIR:-build}" --output-on-failure -j "${NIM_JOBS:-$(nproc)}" --timeout 900
