#!/usr/bin/env bash
# Cross builds: Windows x64 (MinGW-w64, run under wine) and big-endian s390x Linux (run under
# qemu-s390x). For each: configure and build its preset, run the unit tests through the
# emulator with ctest, and run the native build's end-to-end suite against the cross-built
# programs. The packages are made and checked by .ci/packages.sh.
#
# Usage: .ci/cross.sh [native build directory, relative to the project's root; default: build]
# The native build directory must already hold a built tests/extraction_test.
set -euo pipefail
cd "$(dirname "$0")/.."
native_build=$(realpath "${1:-build}")
export DEBIAN_FRONTEND=noninteractive

step() { echo "== $* (at ${SECONDS}s)"; }

missing=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null || missing+=(g++-mingw-w64-x86-64)
command -v s390x-linux-gnu-g++ >/dev/null || missing+=(g++-s390x-linux-gnu)
command -v qemu-s390x >/dev/null || missing+=(qemu-user)
command -v wine >/dev/null || missing+=(wine)
[ -x /usr/lib/wine/wine64 ] || missing+=(wine64)
[ -d /usr/src/googletest ] || missing+=(googletest)
if [ ${#missing[@]} -gt 0 ]; then
  step "installing ${missing[*]}"
  # The package lists are fetched only when the ones at hand (say from .ci/run) do not serve.
  apt-get install -y --no-install-recommends "${missing[@]}" || {
    apt-get update
    apt-get install -y --no-install-recommends "${missing[@]}"
  }
fi

test_binary="$native_build/tests/extraction_test"
[ -x "$test_binary" ] || { echo "no $test_binary: build natively first" >&2; exit 1; }

# Runs the native end-to-end suite against the programs in $1, started through the command $2.
end_to_end() {
  SOUNDEXT_PROGRAM_DIR="$1" SOUNDEXT_EMULATOR="$2" SOUNDEXT_EXE_SUFFIX="${3:-}" \
    SOUNDEXT_CONSOLE_CRLF="${4:-0}" "$test_binary" --gtest_brief=1
}

# wine runs in the Windows build's own prefix, started by the same script that ctest uses (it
# makes the prefix and keeps wine's own processes away from the tests' output pipes); the run
# stops that prefix's server at the end.
wine_run="$PWD/cmake/wine-run.sh"
export WINEPREFIX="$PWD/build-windows/wineprefix"
stop_wine() { wineserver -k >/dev/null 2>&1 || true; }
trap stop_wine EXIT

step "Windows x64: configure and build"
cmake --preset windows
cmake --build --preset windows -j2
step "Windows x64: unit tests under wine"
ctest --preset windows -j2
step "Windows x64: end-to-end tests under wine"
end_to_end "$PWD/build-windows" "$wine_run" .exe 1

step "s390x: configure and build"
cmake --preset s390x
cmake --build --preset s390x -j2
step "s390x: unit tests under qemu-s390x"
ctest --preset s390x -j2
step "s390x: end-to-end tests under qemu-s390x"
end_to_end "$PWD/build-s390x" "$(command -v qemu-s390x) -L /usr/s390x-linux-gnu"

step "cross builds passed"
