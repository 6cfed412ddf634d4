# Shell helpers the CI scripts share; each script sources this file first:
#   . "$(dirname "${BASH_SOURCE[0]}")/lib.sh"
# It goes to the top folder of the source and sets `root` to it.

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}

# A heading for the next part of the output.
step() { printf '\n==== %s\n' "$*"; }

# Stops the script, saying why.
die() {
  printf '!! %s\n' "$*" >&2
  exit 1
}

# Installs the Debian packages named, with sudo unless this is root.
install_packages() {
  local as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(sudo)
  echo "(installing $*)"
  "${as_root[@]}" apt-get update -qq || die "apt-get update failed"
  DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq "$@" ||
    die "could not install $*"
}

# Installs `package` unless the program `tool` is on the PATH already.
need() {
  command -v "$1" >/dev/null 2>&1 || install_packages "$2"
}

# The version in project() of CMakeLists.txt.
project_version() {
  local version
  version=$(sed -n 's/^project(kestrane VERSION \([0-9][0-9.]*\).*/\1/p' CMakeLists.txt)
  [ -n "$version" ] || die "no version in project() of CMakeLists.txt"
  echo "$version"
}

# Counted checks: `pass WHAT` and `fail WHAT` print a line each and count it; `check_equal
# WHAT FOUND EXPECTED` passes when the two texts are the same.
passed=0
failed=0
pass() { printf '  ok    %s\n' "$*"; passed=$((passed + 1)); }
fail() { printf '  FAIL  %s\n' "$*"; failed=$((failed + 1)); }
check_equal() {
  if [ "$2" = "$3" ]; then pass "$1"; else fail "$1: expected '$3', found '$2'"; fi
}

# --- wine, for the Windows build ---

# The program `$1` on the PATH, or in Debian's folder for wine's programs; empty when neither.
wine_program() {
  command -v "$1" || { [ -x "/usr/lib/wine/$1" ] && echo "/usr/lib/wine/$1"; } || true
}

# Sets `wine` and `wineserver`, installing wine first when it is missing.
find_wine() {
  wine=$(wine_program wine64)
  wineserver=$(wine_program wineserver)
  if [ -z "$wine" ] || [ -z "$wineserver" ]; then
    install_packages wine64
    wine=$(wine_program wine64)
    wineserver=$(wine_program wineserver)
    [ -n "$wine" ] && [ -n "$wineserver" ] || die "no wine64 after the install"
  fi
}

# Starts one wine server in a prefix of its own (WINEPREFIX), without wine's debug output and
# without the add-ons it would download; `end_wine` stops it and removes the prefix.
start_wine() {
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree=;mshtml="
  WINEPREFIX=$(mktemp -d "${TMPDIR:-/tmp}/kestrane-wine.XXXXXX")
  export WINEPREFIX
  # Its output goes nowhere: the services it starts would otherwise hold CTest's pipes open.
  "$wineserver" -p </dev/null >/dev/null 2>&1
  "$wine" wineboot -i </dev/null >/dev/null 2>&1 || die "wine could not set up its prefix"
  echo "wine:     $wine ($("$wine" --version 2>/dev/null || echo 'version unknown')), $WINEPREFIX"
}
end_wine() {
  "$wineserver" -k >/dev/null 2>&1 || true
  "$wineserver" -w >/dev/null 2>&1 || true
  [ -z "${WINEPREFIX:-}" ] || rm -rf "$WINEPREFIX"
}

# Cross-builds the windows preset in `$1`, installing the cross compiler and GoogleTest's
# sources first when they are missing.
build_windows() {
  need x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix
  [ -f /usr/src/googletest/googletest/src/gtest-all.cc ] || install_packages googletest
  echo "compiler: $(command -v x86_64-w64-mingw32-g++-posix)"
  local log
  log=$(mktemp)
  cmake --preset windows -B "$1" >"$log" 2>&1 || { cat "$log"; die "the windows preset did not configure"; }
  rm -f "$log"
  cmake --build "$1"
}
