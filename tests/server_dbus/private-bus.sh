#!/usr/bin/env bash
# Runs a command on a private session bus with private XDG folders, so that registering the server
# and starting it through the bus touch nothing of the user's. The folders are removed afterwards.
set -euo pipefail
root=$(mktemp -d "${TMPDIR:-/tmp}/nim-dbus-test.XXXXXX")
trap 'rm -rf "$root"' EXIT
export XDG_DATA_HOME="$root/data" XDG_CONFIG_HOME="$root/config" XDG_RUNTIME_DIR="$root/run"
export NIM_TEMP_DIR="$root/tmp" NIM_COMMON_APPDATA_DIR="$root/common"
export QT_QPA_PLATFORM=offscreen
unset NIM_REGISTRY_FILE DBUS_SESSION_BUS_ADDRESS
mkdir -p "$XDG_DATA_HOME/dbus-1/services" "$XDG_CONFIG_HOME" "$NIM_TEMP_DIR" "$NIM_COMMON_APPDATA_DIR"
mkdir -m 700 "$XDG_RUNTIME_DIR"
dbus-run-session -- "$@"
