#!/usr/bin/env bash
# The client over the bus on a private session bus: registers the server for activation, installs
# the example plug-in as "NimDataZAW.DLL" in a temporary folder and sends zaw_request.xml, then the
# inventory request. The bus starts the server for the first call; the server ends when the client
# releases its object. Private XDG folders keep the user's registration untouched.
#
#   examples/bus-demo.sh [build folder]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
root=$(mktemp -d "${TMPDIR:-/tmp}/nim-bus-demo.XXXXXX")
trap 'rm -rf "$root"' EXIT
export XDG_DATA_HOME="$root/data" XDG_CONFIG_HOME="$root/config" XDG_RUNTIME_DIR="$root/run"
export NIM_TEMP_DIR="$root/tmp" NIM_COMMON_APPDATA_DIR="$root/common"
unset NIM_REGISTRY_FILE DBUS_SESSION_BUS_ADDRESS
mkdir -p "$XDG_DATA_HOME/dbus-1/services" "$XDG_CONFIG_HOME" "$NIM_TEMP_DIR" "$NIM_COMMON_APPDATA_DIR" "$root/plugins"
mkdir -m 700 "$XDG_RUNTIME_DIR"
cp "$build/sibling/example_plugin.so" "$root/plugins/NimDataZAW.DLL"

"$build/server/app/NimDataUiCom" --regserver
echo "Registered: $(grep Exec= "$XDG_DATA_HOME/dbus-1/services/NimDataUi.NimDataUI3300.service")"
dbus-run-session -- bash -c '
  "$1" "$2" "$3" && echo && "$1" --information "$2" "$3"
' _ "$build/examples/nimdataui_client" "$here/zaw_request.xml" "$root/plugins" 2> >(grep -v "fd limit" >&2)
"$build/server/app/NimDataUiCom" --unregserver
