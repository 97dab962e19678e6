#!/usr/bin/env bash
# Installs, from Debian's packages, everything Marquelin needs to build, run
# and test. Idempotent: packages already present are not fetched again.
set -euo pipefail

packages=(
  build-essential cmake make pkg-config
  qt6-base-dev libgl-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  fonts-ipafont-gothic fonts-dejavu-core
  poppler-utils
  qt6-translations-l10n qt6-tools-dev qt6-l10n-tools qt6-tools-dev-tools
  xvfb xdotool x11-utils imagemagick xauth openbox
  clang libclang-rt-14-dev
  librsvg2-bin help2man gzip
  dpkg-dev desktop-file-utils appstream man-db groff-base
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
