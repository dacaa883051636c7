# Installs, with apt-get, the Debian packages that the builds, the tests and
# the play command need, when any of them is missing. Sourced by
# scripts/test.sh and scripts/play.sh; a machine that has them all skips apt.
VORNADEL_PACKAGES=(
  cmake ninja-build g++ clang clang-format libgtest-dev libbenchmark-dev
  g++-mingw-w64-x86-64 wine wine64
  pulseaudio pulseaudio-utils xvfb xdotool imagemagick sox hyperfine
  libpulse-dev libsndfile1-dev libebur128-dev python3-xlib
  lv2-dev liblilv-dev lilv-utils libsamplerate0-dev jalv jackd2 dpf-source
  python3-numpy python3-scipy python3-matplotlib doxygen
  g++-aarch64-linux-gnu qemu-user libsimde-dev emscripten node-acorn nodejs
  chromium firefox-esr ardour qtractor
)
# Debian's npm only where no npm came with Node.js: a Node.js of another
# origin carries its own and conflicts with Debian's.
if ! command -v npm >/dev/null; then
  VORNADEL_PACKAGES+=(npm)
fi

vornadel_setup() {
  local missing=() package
  for package in "${VORNADEL_PACKAGES[@]}"; do
    if [[ $(dpkg-query -W -f='${Status}' "$package" 2>/dev/null) != "install ok installed" ]]; then
      missing+=("$package")
    fi
  done
  if [[ ${#missing[@]} -eq 0 ]]; then
    return 0
  fi
  echo "setup: installing ${missing[*]}"
  local sudo=""
  if [[ $(id -u) -ne 0 ]]; then
    sudo=sudo
  fi
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update &&
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y "${missing[@]}" </dev/null
}

# The web page's tests drive Chromium through puppeteer-core, pinned by
# tests/web/package-lock.json.
vornadel_web_setup() {
  local folder
  folder="$(dirname "${BASH_SOURCE[0]}")/../tests/web"
  if [[ ! -d $folder/node_modules/puppeteer-core ]]; then
    (cd "$folder" && npm ci --no-audit --no-fund)
  fi
}

vornadel_setup && vornadel_web_setup
