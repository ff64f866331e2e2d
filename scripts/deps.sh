#!/usr/bin/env bash
# Installs the Debian packages that building zelvor2 needs, if missing; with "test", "fuzz" or
# "measure" also what the tests, the fuzzers or the window measurements need.
set -euo pipefail

packages=(cmake g++ make pkg-config libsdl2-dev libx11-dev libpng-dev nlohmann-json3-dev libcli11-dev
          libenet-dev libgtest-dev libbenchmark-dev console-setup-linux)
case "${1:-}" in
  test) packages+=(xvfb xauth xdotool imagemagick x11-utils xfonts-base python3 clang-format git
                   desktop-file-utils appstream lintian groff man-db dpkg-dev fakeroot file) ;;
  fuzz) packages+=(clang libclang-rt-14-dev) ;;
  measure) packages+=(xvfb xauth xdotool imagemagick x11-utils python3) ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
# sudo resets the environment, so the front end is passed on the command itself.
$sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
