#!/bin/sh
# Installs what building and testing the editor needs on Debian 12.
# Works as root and as a user with sudo.
set -eu

if [ "$(id -u)" -eq 0 ]; then SUDO=""; else SUDO="sudo"; fi

PACKAGES="build-essential cmake ninja-build pkg-config git
          juce-modules-source libgtest-dev libbenchmark-dev libexpat1-dev
          ccache lld xvfb xauth xdotool x11-utils imagemagick clang libclang-rt-14-dev
          python3 python3-pil fonts-dejavu-core"

missing=""
for p in $PACKAGES; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done

if [ -n "$missing" ]; then
    $SUDO apt-get update
    $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $missing
fi
