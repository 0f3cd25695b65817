# Sourced by the sanitizer stages. One build tree per sanitizer serves every stage that uses it
# (build-asan, build-tsan, build-ubsan under $LINTRA_SANITIZER_BUILD_ROOT, default the repository
# root): the engine's, the host's, the application's and the gateway's tests are built into the same
# tree, each stage building only the targets it runs, so what two stages share is compiled once. The
# UndefinedBehaviorSanitizer tree holds only the engine's and the gateway callers' tests.

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
builds="${LINTRA_SANITIZER_BUILD_ROOT:-$root}"
jobs="${LINTRA_JOBS:-$(nproc)}"

# Paths in the compiler's command lines are taken relative to the checkout, so a second clone or
# tree finds the objects the first one compiled in ccache.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$root}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-true}"

# The trees are optimised at -O1, the level the sanitizers are documented to report well at: the
# application's tree compiled from nothing in 557 s at -O1 against 643 s at -O2, on 8 cores.
# sanitizer_tree address|thread|undefined: the tree's folder, configured once; a later stage reuses it
# as it stands (ninja runs cmake again by itself when a CMakeLists.txt changed).
sanitizer_tree() {
  local sanitizer="$1" dir
  case "$sanitizer" in
    address) dir="$builds/build-asan" ;;
    thread) dir="$builds/build-tsan" ;;
    undefined) dir="$builds/build-ubsan" ;;
    *) echo "unknown sanitizer: $sanitizer" >&2; return 1 ;;
  esac
  if ! grep -qs "^LINTRA_SANITIZE:.*=${sanitizer}\$" "$dir/CMakeCache.txt" \
      || grep -qs "^LINTRA_ENGINE_ONLY:BOOL=ON\$" "$dir/CMakeCache.txt" \
      || ! grep -qs "^LINTRA_TEST_HOOKS:BOOL=ON\$" "$dir/CMakeCache.txt" \
      || ! grep -qs "^LINTRA_LEAN_DEBUG_INFO:BOOL=ON\$" "$dir/CMakeCache.txt" \
      || ! grep -qs "^CMAKE_CXX_FLAGS_RELWITHDEBINFO:STRING=-O1 " "$dir/CMakeCache.txt" \
      || [ ! -f "$dir/build.ninja" ]; then
    cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g -DNDEBUG" -DLINTRA_ENGINE_ONLY=OFF \
      -DLINTRA_BUILD_TESTS=ON -DLINTRA_BUILD_BENCH=OFF -DLINTRA_TEST_HOOKS=ON -DLINTRA_LEAN_DEBUG_INFO=ON -DLINTRA_SANITIZE="$sanitizer" \
      >/dev/null || return 1
  fi
  echo "$dir"
}

# sanitizer_build DIR TARGET...: builds only the targets named (a folder's targets as folder/all).
sanitizer_build() {
  local dir="$1"; shift
  cmake --build "$dir" --parallel "$jobs" --target "$@"
}

# With LINTRA_SANITIZER_BUILD_ONLY set, a stage builds its targets and runs nothing: the test
# command builds the sanitizer trees while the other tests run, and runs the stages after them.
building_only() {
  [ -n "${LINTRA_SANITIZER_BUILD_ONLY:-}" ]
}

# sanitizer_exe DIR NAME: the path of the test program NAME in the tree.
sanitizer_exe() {
  find "$1/tests" -type f -name "$2" -perm -u+x | head -n 1
}

# ThreadSanitizer needs a narrower address-space randomisation than some kernels use; its runs
# go through this with randomisation off when the tool to do so is there.
tsan_wrap=()
if command -v setarch >/dev/null 2>&1 && setarch "$(uname -m)" -R true 2>/dev/null; then
  tsan_wrap=(setarch "$(uname -m)" -R)
fi
