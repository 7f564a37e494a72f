#!/usr/bin/env bash
# Builds treeshift and runs the whole test suite: the default build, the same
# suite under AddressSanitizer and UBSan, and, where MinGW-w64 and Wine are
# installed, the Windows build's suite under Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake --workflow --preset default
cmake --workflow --preset sanitize

if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then
    export WINEDEBUG=-all
    export WINEPREFIX="${WINEPREFIX:-${HOME:-/tmp}/.wine}"
    wineboot -i >/dev/null 2>&1 || true  # the Wine prefix, made once
    cmake --workflow --preset windows
else
    echo "Windows suite SKIPPED: it needs x86_64-w64-mingw32-g++-posix and wine" \
         "(Debian packages g++-mingw-w64-x86-64-posix, wine, wine64)"
fi
