#!/usr/bin/env bash
# Installs the Debian packages that building zelvor2 needs, if missing; with "test", "fuzz",
# "measure" or "web" also what the tests, the fuzzers, the window measurements or the page need.
# The browser test's node modules (tests/web/package-lock.json) go into tests/web/node_modules.
set -euo pipefail

packages=(cmake g++ make pkg-config libsdl2-dev libx11-dev libpng-dev nlohmann-json3-dev libcli11-dev
          libenet-dev libboost-dev libgtest-dev libbenchmark-dev console-setup-linux)
case "${1:-}" in
  test) packages+=(xvfb xauth xdotool imagemagick x11-utils xfonts-base python3 clang-format git
                   desktop-file-utils appstream lintian groff man-db dpkg-dev fakeroot file
                   emscripten chromium haproxy) ;;
  fuzz) packages+=(clang libclang-rt-14-dev) ;;
  measure) packages+=(xvfb xauth xdotool imagemagick x11-utils x11-xserver-utils python3 emscripten
                      chromium nasm dosbox) ;;
  web) packages+=(emscripten python3) ;;
esac

# node and npm: Debian's, unless a node of another origin (which brings its own npm) is there.
case "${1:-}" in
  test | measure)
    command -v node >/dev/null || packages+=(nodejs)
    command -v npm >/dev/null || packages+=(npm)
    ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  # sudo resets the environment, so the front end is passed on the command itself.
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# puppeteer-core as the lock file pins it, once per change of the lock file.
case "${1:-}" in
  test | measure)
    web_tests="$(dirname "$0")/../tests/web"
    if ! cmp -s "$web_tests/package-lock.json" "$web_tests/node_modules/.package-lock.json.installed"; then
      echo "Installing the browser test's node modules"
      (cd "$web_tests" && npm ci --no-audit --no-fund --loglevel=error)
      cp "$web_tests/package-lock.json" "$web_tests/node_modules/.package-lock.json.installed"
    fi
    ;;
esac
