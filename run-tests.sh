#!/usr/bin/env bash
# Sets up (packages, build) and runs every test.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh
cd "${NIM_BUILD_DIR:-build}"
ctest --output-on-failure -j "$(nproc)" --timeout 900
