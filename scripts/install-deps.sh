#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; does nothing when all are present.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config clang-format python3
    clang libclang-rt-14-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    libicu-dev
    libfreetype-dev fonts-dejavu-core fonts-liberation2 fonts-droid-fallback libfontconfig-dev libharfbuzz-dev
    libjpeg62-turbo-dev liblcms2-dev zlib1g-dev libpng-dev libgif-dev
    libegl-dev libgl-dev libopengl-dev libegl-mesa0 libgl1-mesa-dri
    libsdl2-dev xvfb xauth
    libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
    libmpg123-dev libvorbis-dev ffmpeg sox lame vorbis-tools
    libcups2-dev
    desktop-base sound-theme-freedesktop
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
