#!/usr/bin/env bash
# The client over the bus on a private session bus: registers the server for activation, installs
# the example plug-in under the libraries' names in a temporary folder, writes the product INI that
# names that folder as the installation of version 3300.0, sends zaw_request.xml (a library found
# through the request's folder) and nimc_request.xml (a library found through the product INI), then
# the inventory request. The bus starts the server for the first call; the server ends when the
# client releases its object. Private XDG folders keep the user's registration untouched.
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
mkdir -p "$XDG_DATA_HOME/dbus-1/services" "$XDG_CONFIG_HOME" "$NIM_TEMP_DIR" "$root/plugins" \
         "$NIM_COMMON_APPDATA_DIR/brenmark/nimbra" "$root/NIM/SYSTEM"
mkdir -m 700 "$XDG_RUNTIME_DIR"
for name in NimDataZAW.DLL NimDataNimC_X.DLL NimDataSTLK.DLL; do
  cp "$build/sibling/example_plugin.so" "$root/plugins/$name"
done
# The product INI: version 3300.0 is installed in the plug-ins' folder, the folder of its program
# file ExeName (which must exist; here an empty stand-in).
touch "$root/plugins/Nimbra"
printf '[3300.0]\r\nExeName=%s\r\nSystemPath=%s\r\n' "$root/plugins/Nimbra" "$root/NIM/SYSTEM/" \
  > "$NIM_COMMON_APPDATA_DIR/brenmark/nimbra/nim.ini"

echo
echo "== Registering the server for activation by the bus =="
"$build/server/app/NimDataUiCom" --regserver
echo
echo "== The product INI $NIM_COMMON_APPDATA_DIR/brenmark/nimbra/nim.ini =="
tr -d '\r' < "$NIM_COMMON_APPDATA_DIR/brenmark/nimbra/nim.ini"
# The client's and the bus's messages (the server's among them) go with the responses into one
# stream, so that each stays under its heading also when the output goes to a file.
dbus-run-session -- bash -c '
  echo
  echo "== A ZAW request; the library lies in the folder the client passes as the Path argument =="
  "$1" "$2/zaw_request.xml" "$3"
  echo
  echo "== A NimC request; the library lies in the installation the product INI names =="
  "$1" "$2/nimc_request.xml"
  echo
  echo "== The inventory of the libraries, answered by the server =="
  "$1" --information "$2/zaw_request.xml" "$3"
' _ "$build/examples/nimdataui_client" "$here" "$root/plugins" 2>&1 | grep --line-buffered -v "fd limit"
echo
echo "== Unregistering =="
"$build/server/app/NimDataUiCom" --unregserver
