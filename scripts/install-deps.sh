#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Idempotent: installs only what is missing. Works as root or through sudo.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config python3
  freeglut3-dev libgl-dev libglu1-mesa-dev libgl2ps-dev libx11-dev
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-libav gstreamer1.0-tools
  libglib2.0-dev libgtk-3-dev gstreamer1.0-gtk3
  libfreetype-dev fonts-dejavu-core libpng-dev
  liblo-dev liblo-tools
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth xdotool x11-apps x11-utils imagemagick poppler-utils libxdamage-dev
  v4l-utils libjpeg-dev
  gstreamer1.0-plugins-ugly ffmpeg
  # The plugin sets a desktop carries: the tests run beside them as a user's machine has them.
  gstreamer1.0-plugins-bad gstreamer1.0-pipewire
  pybind11-dev python3-dev python3-numpy python3-pytest python3-opencv
  libopencv-video-dev libopencv-imgproc-dev
  libsoup-3.0-dev chromium chromium-driver python3-selenium
  clang libclang-rt-14-dev clang-format-14
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null 2>&1; then
  as_root=(sudo)
else
  echo "install-deps: need root or sudo to install: ${missing[*]}" >&2
  exit 1
fi

echo "install-deps: installing ${missing[*]}"
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update -q
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"
