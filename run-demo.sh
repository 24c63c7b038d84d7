#!/usr/bin/env bash
# Sets up (packages, build) and runs the request server demo.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh
"${NIM_BUILD_DIR:-build}/examples/request_demo" "$@"
