# Sourced by the scripts that run Windows programs under Wine: a private Wine
# prefix inside the build tree (build/windows/wineprefix), set up quietly on
# first use. Wine itself is installed by the calling script.
vorn_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export WINEPREFIX="$vorn_root/build/windows/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono/Gecko install prompts
mkdir -p "$vorn_root/build/windows"
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  echo "=== windows: initialising the Wine prefix ==="
  wineboot --init >/dev/null 2>&1 || wine wineboot --init >/dev/null 2>&1 || true
  wineserver -w 2>/dev/null || true
fi
