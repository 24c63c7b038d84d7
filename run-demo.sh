#!/usr/bin/env bash
# Sets up (packages, build) and runs the demo: a client program sends a request to the server over
# a private session bus, and the example plug-in answers it.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh
examples/bus-demo.sh "${NIM_BUILD_DIR:-build}"
