# Shared by the top-level scripts: packages, third-party cache, configure.
ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
JOBS=${JOBS:-$(nproc)}
# Object files are cached beside the third-party cache, outside the work tree,
# so that a fresh clone (as CI has) rebuilds in a fraction of the time.
export CCACHE_DIR=${CCACHE_DIR:-${GALLOWMERE_CACHE:-/var/cache/gallowmere}/ccache}
export CCACHE_BASEDIR=$ROOT
export CCACHE_NOHASHDIR=1
# Precompiled headers are cached too: ccache then checks the header, not its time.
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
LAUNCHER=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)

install_everything() {
  bash "$ROOT/scripts/install-packages.sh"
}

# Prints the third-party prefix for an arch, building it when not cached.
thirdparty_prefix() {
  bash "$ROOT/scripts/build-thirdparty.sh" "$1" | tail -1
}

# The native tools that generate shipped data; the Windows trees run them.
build_host_tools() {
  cmake -S "$ROOT/tools" -B "$ROOT/build/tools" -G Ninja -DCMAKE_BUILD_TYPE=Release "${LAUNCHER[@]}" >/dev/null
  cmake --build "$ROOT/build/tools" -j "$JOBS"
}

# configure_tree ARCH BUILD_DIR [extra cmake args...]
configure_tree() {
  local arch=$1 dir=$2; shift 2
  local deps; deps=$(thirdparty_prefix "$arch")
  cmake -S "$ROOT" -B "$dir" -G Ninja -DGALLOWMERE_HOST_TOOLS_DIR="$ROOT/build/tools/bin" \
    -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/toolchain-$arch-w64-mingw32.cmake" \
    -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" -DGALLOWMERE_DEPS_DIR="$deps" "${LAUNCHER[@]}" "$@" >/dev/null
}

build_tree() {
  cmake --build "$1" -j "$JOBS"
}

# run_tests_with_timeline TIMELINE [ctest args...]: the x86_64 tests under Wine,
# their timeline (which test ran when, where processors sat idle) kept in
# TIMELINE; tools/timeline/timeline.py show TIMELINE prints it.
# The software renderer's work grows with the screen's pixels, and no test
# looks at a picture larger than the smallest screen the clock supports: the
# tests' display is that small, which took a quarter of the tests' time.
# The session's prefix is a copy of the one that the tests' own sessions copy
# (cmake/Testing.cmake): a fresh tree makes one prefix, not two.
run_tests_with_timeline() {
  local timeline=$1; shift
  GALLOWMERE_PREFIX_TEMPLATE=${GALLOWMERE_PREFIX_TEMPLATE:-$ROOT/build/x86_64/sessions/prefix-template} \
  GALLOWMERE_SCREEN=${GALLOWMERE_SCREEN:-640x480} python3 "$ROOT/tools/timeline/timeline.py" record "$timeline" --test-dir "$ROOT/build/x86_64" -- \
    "$ROOT/tools/wine/wine-session.sh" "$ROOT/build/x86_64" -- \
    ctest --test-dir "$ROOT/build/x86_64" -j "$JOBS" --output-on-failure "$@"
}
