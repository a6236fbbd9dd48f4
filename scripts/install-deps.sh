#!/usr/bin/env bash
# Installs every Debian 12 package that building, running, testing and benchmarking Velmora needs.
# Safe to run again: apt-get skips what is already installed.
set -euo pipefail
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends \
  build-essential g++ cmake ninja-build pkg-config git clang clang-format libclang-rt-14-dev \
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-webengine-dev-tools libqt6webenginecore6-bin \
  qt6-l10n-tools libgl-dev libxkbcommon-dev libxcb1-dev \
  libcurl4-openssl-dev libpcre2-dev libicu-dev nlohmann-json3-dev libcpp-httplib-dev libssl-dev openssl \
  libgtest-dev libgmock-dev libbenchmark-dev \
  xvfb xauth xdotool x11-utils x11-apps xcompmgr imagemagick openbox chromium iproute2 \
  fonts-noto-cjk fonts-wqy-microhei \
  curl ca-certificates nodejs python3 procps psmisc dbus-x11 \
  desktop-file-utils appstream dpkg-dev file util-linux lintian
