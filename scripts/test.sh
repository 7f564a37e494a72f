#!/usr/bin/env bash
# Builds treeshift and runs the whole test suite: the default build, the same
# suite under AddressSanitizer and UBSan, and, where MinGW-w64 and Wine are
# installed, the Windows build's suite under Wine. Ends with one line that
# sums up every suite it ran; fails if any of them failed.
set -uo pipefail
cd "$(dirname "$0")/.."

summary=()
failed=0
suite() {  # NAME: the workflow preset of that name, its result in the summary
    local log
    log=$(mktemp)
    cmake --workflow --preset "$1" 2>&1 | tee "$log"
    local status=${PIPESTATUS[0]}
    local counts
    counts=$(grep -Eo '[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n 1)
    rm -f "$log"
    if [ "$status" -eq 0 ]; then
        summary+=("$1: ${counts:-passed}")
    else
        summary+=("$1: FAILED (${counts:-it did not build})")
        failed=1
    fi
}

suite default
suite sanitize

if command -v x86_64-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then
    # The windows preset owns its Wine prefix (build/windows/wine-prefix):
    # its test preset names it, and its last test stops its server.
    suite windows
else
    summary+=("windows: SKIPPED (it needs x86_64-w64-mingw32-g++-posix and wine: Debian packages g++-mingw-w64-x86-64-posix, wine, wine64)")
fi

echo
echo "== treeshift tests: $(IFS=';'; echo "${summary[*]}" | sed 's/;/; /g')"
exit "$failed"
