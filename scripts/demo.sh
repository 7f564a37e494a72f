#!/usr/bin/env bash
# Builds treeshift, copies each sample project to a new place, runs the tool
# in its BSP and application directories, and shows what changed.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
# The tool alone: a compiler, CMake and Ninja are all it needs.
cmake --preset tool >/dev/null
cmake --build --preset tool >/dev/null
tool="$here/build/tool/treeshift"

place=$(mktemp -d "${TMPDIR:-/tmp}/treeshift-demo.XXXXXX")
for sample in examples/*/blinky; do
    kind=$(basename "$(dirname "$sample")")
    moved="$place/$kind/blinky"
    mkdir -p "$(dirname "$moved")"
    cp -R "$sample" "$moved"
    echo "=== $kind sample, moved to $moved"
    for dir in "$moved"/sw/*/; do
        echo "--- running treeshift in ${dir%/}"
        (cd "$dir" && "$tool")
        for backup in "$dir"*.bakup; do
            file=${backup%.bakup}
            # The backup holds the original byte for byte; a rebuild on
            # Windows gets CR LF line ends, which the diff leaves out, so
            # that it shows only the changed lines.
            diff -u --label "$(basename "$file") before" --label "$(basename "$file") after" \
                <(tr -d '\r' <"$backup") <(tr -d '\r' <"$file") || true
        done
    done
done
echo "=== the moved copies stay in $place"
