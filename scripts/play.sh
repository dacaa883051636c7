#!/usr/bin/env bash
# Plays the song: installs what the build needs, builds the native program
# and starts it in this terminal (Enter stops it, Ctrl-C closes it). Where no
# sound server is reachable it renders one pass of the song to a WAV file
# instead and says where it is.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build-play"

if [ -f "$root/scripts/setup.sh" ]; then
  # shellcheck source=/dev/null
  source "$root/scripts/setup.sh"
else
  packages=(cmake ninja-build g++ pkg-config libpulse-dev pulseaudio-utils)
  missing=()
  for package in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing ${missing[*]}"
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq "${missing[@]}"
  fi
fi

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVORNADEL_TESTS=OFF -DVORNADEL_BENCH=OFF -DVORNADEL_TOOLS=ON > /dev/null
cmake --build "$build" --target vornadel vornadel-render -j2

if ! command -v pactl > /dev/null || ! pactl info > /dev/null 2>&1; then
  wav="$build/song.wav"
  echo "No sound server is reachable, so the song is rendered to a file instead." >&2
  "$build/vornadel-render" --passes 1 -o "$wav"
  echo "The song is in $wav (start a sound server, e.g. 'pulseaudio --start', to hear it played live)." >&2
  exit 0
fi
exec "$build/vornadel"
