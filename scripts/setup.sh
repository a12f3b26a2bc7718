#!/usr/bin/env bash
# Installs what building, running and testing the client needs on Debian 12.
# Safe to run again: it installs only what is missing.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  libssl-dev libcurl4-openssl-dev libbrotli-dev libasio-dev libexpected-dev nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev zlib1g-dev
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libxtst-dev
  webkit2gtk-driver xvfb xauth x11-utils dbus dbus-x11 at-spi2-core
  fonts-noto-color-emoji
  # The faces of the interface's font stacks that Debian packages (Inter, JetBrains Mono): the
  # text is drawn in them from the first frame, before the web-font service's style sheet is
  # in (or when the service cannot be reached), instead of in fallback faces.
  fonts-inter fonts-jetbrains-mono
  # The web view's media recorder (voice notes) needs GStreamer's transcoding elements.
  gstreamer1.0-plugins-bad
  # The shell's native calls: webrtcbin and its headers, libnice ICE, Opus, the sound server's
  # sources and sinks.
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev libgstreamer-plugins-bad1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-nice gstreamer1.0-pulseaudio
  nodejs npm chromium
  valgrind
)

missing=()
for p in "${packages[@]}"; do
  # nodejs/npm may come from elsewhere on a developer machine; accept what is on PATH.
  case "$p" in
    nodejs) command -v node >/dev/null && continue ;;
    npm) command -v npm >/dev/null && continue ;;
  esac
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

root=$(cd "$(dirname "$0")/.." && pwd)
for dir in apps/web tools/standin tests/e2e/web tests/e2e/shell crypto/test/cross; do
  if [ -f "$root/$dir/package-lock.json" ]; then
    if [ ! -d "$root/$dir/node_modules" ] || [ "$root/$dir/package-lock.json" -nt "$root/$dir/node_modules/.package-lock.json" ]; then
      echo "setup: npm ci in $dir"
      (cd "$root/$dir" && npm ci --no-audit --no-fund --loglevel=error)
    fi
  fi
done
