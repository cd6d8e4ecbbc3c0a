#!/usr/bin/env bash
# Installs the Debian packages that building and testing need, and makes sure
# Debian's source packages can be fetched. Safe to run again: it does nothing
# when everything is already there.
set -euo pipefail

PACKAGES=(
  g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix mingw-w64-tools
  cmake ninja-build make gcc g++ libc6-dev dpkg-dev
  protobuf-compiler libprotobuf-dev googletest nlohmann-json3-dev libboost-dev
  wine wine64 libgnutls30 xvfb xauth x11-utils libvorbis-dev libogg-dev
  pulseaudio pulseaudio-utils lame strace
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good
  libfreetype-dev fonts-dejavu-core libstb-dev libgtest-dev zlib1g-dev
  ccache ca-certificates xz-utils python3
)

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

have_deb_src() {
  grep -rqsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/ 2>/dev/null
}

add_deb_src() {
  # Mirror every existing binary entry as a source entry, so the source
  # packages come from the same archive (and snapshot) as the binaries.
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed -E 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
      | $SUDO tee /etc/apt/sources.list.d/gallowmere-deb-src.sources >/dev/null
  elif [ -f /etc/apt/sources.list ]; then
    grep -E '^deb ' /etc/apt/sources.list | sed -E 's/^deb /deb-src /' \
      | $SUDO tee /etc/apt/sources.list.d/gallowmere-deb-src.list >/dev/null
  else
    echo "install-packages: no apt sources found to mirror as deb-src" >&2
    exit 1
  fi
}

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

need_update=0
if ! have_deb_src; then add_deb_src; need_update=1; fi
# Source lists are needed to learn the source versions, even when every
# binary package is already installed.
if ! apt-cache showsrc --only-source pugixml 2>/dev/null | grep -q '^Version:'; then need_update=1; fi
if [ ${#missing[@]} -gt 0 ]; then need_update=1; fi

if [ $need_update = 1 ]; then
  $SUDO apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  echo "install-packages: installing ${missing[*]}"
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
