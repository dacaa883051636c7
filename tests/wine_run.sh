# Sourced by the tests that run a Windows program under Wine: sets wine_cmd
# to the first Wine found (or exits 1) and work to a fresh folder holding a
# throw-away prefix, whose server and files go when the run ends.
wine_cmd=""
for candidate in wine64 wine /usr/lib/wine/wine64; do
  if command -v "$candidate" >/dev/null 2>&1; then
    wine_cmd=$candidate
    break
  fi
done
if [[ -z $wine_cmd ]]; then
  echo "wine not found" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'wineserver -k >/dev/null 2>&1; rm -rf "$work"' EXIT
export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export HOME=${HOME:-$work}
