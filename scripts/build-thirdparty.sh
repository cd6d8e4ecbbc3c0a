#!/usr/bin/env bash
# Cross-builds the third-party libraries from Debian's source packages as
# static libraries into a cache outside the work tree.
#
#   scripts/build-thirdparty.sh ARCH      ARCH: x86_64 | i686
#
# Prints the install prefix on its last line. The prefix is keyed by a hash of
# this recipe, the toolchain files and the exact source and compiler versions,
# so a second run with nothing changed returns at once.
set -euo pipefail

ARCH=${1:?usage: build-thirdparty.sh x86_64|i686}
case "$ARCH" in
  x86_64|i686) ;;
  *) echo "unknown arch $ARCH" >&2; exit 2 ;;
esac
TRIPLET=$ARCH-w64-mingw32
HERE=$(cd "$(dirname "$0")" && pwd)
ROOT=$(cd "$HERE/.." && pwd)
CACHE=${GALLOWMERE_CACHE:-/var/cache/gallowmere}
JOBS=${JOBS:-$(nproc)}
TOOLCHAIN=$ROOT/cmake/toolchain-$TRIPLET.cmake

# Source packages and what each arch builds from them. LuaJIT's build runs
# generated host tools that must match the target's pointer size, and this
# kernel cannot run 32-bit code, so the 32-bit build links Lua 5.1 (the API
# LuaJIT implements) instead.
SRC_PACKAGES=(protobuf tinyxml pugixml libogg libvorbis curl)
if [ "$ARCH" = x86_64 ]; then SRC_PACKAGES+=(luajit); else SRC_PACKAGES+=(lua5.1); fi

log() { echo "build-thirdparty[$ARCH]: $*" >&2; }

src_version() {
  apt-cache showsrc --only-source "$1" 2>/dev/null | awk '/^Version:/{print $2}' | sort -V | tail -1
}

declare -A VERSION
key_text="recipe:$(sha256sum "$0" | cut -c1-64)"
key_text+=" toolchain:$(cat "$TOOLCHAIN" "$ROOT/cmake/mingw-common.cmake" | sha256sum | cut -c1-64)"
for p in "${SRC_PACKAGES[@]}"; do
  v=$(src_version "$p")
  [ -n "$v" ] || { log "no source version for $p (is a deb-src entry present? run scripts/install-packages.sh)"; exit 1; }
  VERSION[$p]=$v
  key_text+=" $p=$v"
done
key_text+=" googletest=$(dpkg-query -W -f='${Version}' googletest)"
key_text+=" gcc=$(dpkg-query -W -f='${Version}' g++-mingw-w64-${ARCH/_/-}-posix)"
HASH=$(echo "$key_text" | sha256sum | cut -c1-16)
PREFIX=$CACHE/deps/$ARCH-$HASH

if [ -f "$PREFIX/.complete" ]; then
  echo "$PREFIX"
  exit 0
fi
# One build of a prefix at a time: two started together (two trees, or two
# scripts of one tree) would remove and write each other's files. The second
# finds the first one's prefix complete.
mkdir -p "$CACHE/deps"
exec 8>"$PREFIX.lock"
flock 8
if [ -f "$PREFIX/.complete" ]; then
  echo "$PREFIX"
  exit 0
fi

log "building into $PREFIX"
start=$(date +%s)
mkdir -p "$CACHE/sources" "$CACHE/build"
WORK=$(mktemp -d "$CACHE/build/$ARCH.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
rm -rf "$PREFIX"
mkdir -p "$PREFIX/include" "$PREFIX/lib"
echo "$key_text" > "$PREFIX/versions.txt"

# Fetches (once) and returns the extracted source tree of a package.
fetch() {
  local pkg=$1 ver=${VERSION[$1]}
  local dir=$CACHE/sources/${pkg}_$ver
  if [ ! -f "$dir/.extracted" ]; then
    rm -rf "$dir"; mkdir -p "$dir"
    (cd "$dir" && apt-get source -qq --only-source "$pkg=$ver" >/dev/null 2>"$dir/fetch.log") \
      || { cat "$dir/fetch.log" >&2; exit 1; }
    touch "$dir/.extracted"
  fi
  find "$dir" -mindepth 1 -maxdepth 1 -type d | head -1
}

# Copies a source tree so that builds never write into the shared sources.
private_copy() {
  local src; src=$(fetch "$1")
  cp -a "$src" "$WORK/$1"
  echo "$WORK/$1"
}

# Configures, builds and installs a CMake project. With --only TARGET and
# --install "COMPONENTS" it builds that one target and installs those parts.
cmake_build() {  # src builddir [--only TARGET --install "COMPONENTS..."] extra-args...
  local src=$1 bld=$2 target="" components="" c; shift 2
  if [ "${1:-}" = --only ]; then target=$2; components=$4; shift 4; fi
  cmake -S "$src" -B "$bld" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DCMAKE_INSTALL_PREFIX="$PREFIX" \
    -DCMAKE_POSITION_INDEPENDENT_CODE=OFF "$@" >"$bld.log" 2>&1 || { tail -40 "$bld.log" >&2; exit 1; }
  cmake --build "$bld" -j "$JOBS" ${target:+--target "$target"} >>"$bld.log" 2>&1 \
    || { tail -40 "$bld.log" >&2; exit 1; }
  if [ -z "$target" ]; then
    cmake --install "$bld" >>"$bld.log" 2>&1 || { tail -40 "$bld.log" >&2; exit 1; }
  fi
  for c in $components; do
    cmake --install "$bld" --component "$c" >>"$bld.log" 2>&1 || { tail -40 "$bld.log" >&2; exit 1; }
  done
}

# Builds a static library from a list of C/C++ sources.
compile_archive() {  # name compiler flags -- sources...
  local name=$1 cc=$2 flags=$3; shift 4
  local objdir=$WORK/obj-$name; mkdir -p "$objdir"
  local objs=() pids=()
  for s in "$@"; do
    local o=$objdir/$(basename "$s").o
    $cc $flags -c "$s" -o "$o" & pids+=($!)
    objs+=("$o")
  done
  for pid in "${pids[@]}"; do wait "$pid"; done
  $TRIPLET-ar rcs "$PREFIX/lib/lib$name.a" "${objs[@]}"
}

# Only the full library, which the programs link: it holds the lite library's
# sources as well, so building the lite one too compiled those twice.
build_protobuf() {
  local src; src=$(fetch protobuf)
  cmake_build "$src" "$WORK/protobuf-build" --only libprotobuf --install "libprotobuf protobuf-headers" \
    -Dprotobuf_BUILD_TESTS=OFF \
    -Dprotobuf_BUILD_PROTOC_BINARIES=OFF -Dprotobuf_WITH_ZLIB=OFF -Dprotobuf_BUILD_EXAMPLES=OFF \
    -Dprotobuf_MSVC_STATIC_RUNTIME=OFF
}

build_googletest() {
  cmake_build /usr/src/googletest "$WORK/googletest-build" -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON
}

build_tinyxml() {
  local src; src=$(fetch tinyxml)
  compile_archive tinyxml "$TRIPLET-g++-posix" "-O2 -DTIXML_USE_STL" -- \
    "$src"/tinyxml.cpp "$src"/tinystr.cpp "$src"/tinyxmlerror.cpp "$src"/tinyxmlparser.cpp
  cp "$src"/tinyxml.h "$src"/tinystr.h "$PREFIX/include/"
}

build_pugixml() {
  local src; src=$(fetch pugixml)
  compile_archive pugixml "$TRIPLET-g++-posix" "-O2" -- "$src"/src/pugixml.cpp
  cp "$src"/src/pugixml.hpp "$src"/src/pugiconfig.hpp "$PREFIX/include/"
}

build_ogg_vorbis() {
  local ogg vorbis; ogg=$(fetch libogg); vorbis=$(fetch libvorbis)
  cmake_build "$ogg" "$WORK/ogg-build" -DINSTALL_DOCS=OFF -DBUILD_TESTING=OFF
  cmake_build "$vorbis" "$WORK/vorbis-build" -DOGG_INCLUDE_DIR="$PREFIX/include" \
    -DOGG_LIBRARY="$PREFIX/lib/libogg.a" -DBUILD_TESTING=OFF
}

build_curl() {
  local src; src=$(private_copy curl)
  # Only what the crash-report mail needs: SMTP (with STARTTLS over Schannel).
  # HTTP stays: Debian's patched pingpong.c needs it to link.
  local off=""
  for p in FTP FILE LDAP LDAPS RTSP DICT TELNET TFTP POP3 IMAP GOPHER MQTT; do off+=" -DCURL_DISABLE_$p"; done
  mkdir -p "$src/lib/$TRIPLET"
  # CPPFLAGS goes through the environment: on the command line it would
  # replace the makefile's own include paths instead of extending them.
  CPPFLAGS="$off" make -C "$src/lib" -f Makefile.mk -j "$JOBS" CROSSPREFIX="$TRIPLET-" \
    CFG=-schannel-ipv6-sspi libcurl.a >"$WORK/curl.log" 2>&1 || { tail -40 "$WORK/curl.log" >&2; exit 1; }
  cp "$src"/lib/libcurl.a "$PREFIX/lib/"
  mkdir -p "$PREFIX/include/curl"; cp "$src"/include/curl/*.h "$PREFIX/include/curl/"
}

build_luajit() {
  local src; src=$(private_copy luajit)
  make -C "$src" -j "$JOBS" HOST_CC=gcc CROSS="$TRIPLET-" TARGET_SYS=Windows BUILDMODE=static CCDEBUG= \
    >"$WORK/luajit.log" 2>&1 || { tail -40 "$WORK/luajit.log" >&2; exit 1; }
  cp "$src"/src/libluajit.a "$PREFIX/lib/liblua.a"
  mkdir -p "$PREFIX/include/lua"
  cp "$src"/src/{lua.h,luaconf.h,lualib.h,lauxlib.h,lua.hpp,luajit.h} "$PREFIX/include/lua/"
}

build_lua51() {
  local src; src=$(fetch lua5.1)
  local files=()
  for f in "$src"/src/*.c; do
    case "$(basename "$f")" in lua.c|luac.c|print.c) ;; *) files+=("$f") ;; esac
  done
  compile_archive lua "$TRIPLET-gcc" "-O2 -DLUA_BUILD_AS_DLL=0" -- "${files[@]}"
  mkdir -p "$PREFIX/include/lua"
  cp "$src"/src/{lua.h,luaconf.h,lualib.h,lauxlib.h} "$src"/etc/lua.hpp "$PREFIX/include/lua/"
}

# Sources are fetched first, one package at a time, and by one build at a
# time: the two arches share them.
exec 7>"$CACHE/sources/.lock"
flock 7
for p in "${SRC_PACKAGES[@]}"; do fetch "$p" >/dev/null; done
exec 7>&-
# The libraries build side by side: much of each build is a configure step
# or a last large file that keeps one core busy, and the others fill those
# gaps. Each writes only its own files into the prefix.
steps=(build_protobuf build_tinyxml build_pugixml build_ogg_vorbis build_curl)
# The tests are built for x86_64 only: this kernel cannot run the 32-bit ones.
if [ "$ARCH" = x86_64 ]; then steps+=(build_googletest build_luajit); else steps+=(build_lua51); fi
pids=()
for step in "${steps[@]}"; do
  ("$step") & pids+=($!)
done
failed=0
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
[ $failed = 0 ] || { log "a library did not build (its log's end is above)"; exit 1; }

touch "$PREFIX/.complete"
log "done in $(( $(date +%s) - start )) s"
echo "$PREFIX"
