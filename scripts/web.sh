#!/usr/bin/env bash
# The web page: builds the engine for WebAssembly (build/wasm) and puts the
# page, the engine and the song's sources into build/web/, then serves it on
# a local port (default 8044) with the cross-origin isolation headers shared
# memory needs. --build only builds.
#   bash scripts/web.sh [--build] [--port N]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
serve=1
port=8044
while [[ $# -gt 0 ]]; do
  case $1 in
    --build) serve=0 ;;
    --port) port=$2; shift ;;
    *) echo "usage: bash scripts/web.sh [--build] [--port N]" >&2; exit 2 ;;
  esac
  shift
done

export NODE_PATH=/usr/share/nodejs
# The same configuration as the test command's WebAssembly build, so the
# two share their objects.
cmake -S . -B build/wasm -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/wasm32-emscripten.cmake \
  -DVORNADEL_TESTS=OFF -DVORNADEL_BENCH=OFF >/dev/null
cmake --build build/wasm -j2 --target vornadel-engine

out=build/web
rm -rf "$out.new"
mkdir -p "$out.new/music"
cp web/index.html web/app.js web/engine.js web/pool.js web/shared.js web/loudness.js web/worklet.js web/style.css "$out.new/"
cp build/wasm/web/vornadel-engine.js build/wasm/web/vornadel-engine.worker.js build/wasm/web/vornadel-engine.wasm "$out.new/"
cp music/song.txt music/presets/*.preset "$out.new/music/"
python3 - "$out.new/music" <<'PY'
import json, pathlib, sys
folder = pathlib.Path(sys.argv[1])
names = sorted(p.name for p in folder.glob("*.preset"))
(folder / "index.json").write_text(json.dumps({"presets": names}) + "\n")
PY
rm -rf "$out"
mv "$out.new" "$out"
echo "built $out"

if [[ $serve -eq 1 ]]; then
  echo "serving http://127.0.0.1:$port/ (Ctrl-C ends)"
  exec python3 web/serve.py "$out" "$port"
fi
