#!/usr/bin/env bash
# Builds the libFuzzer target of the rewrite pass with clang and runs it for
# the given number of seconds (default 60) on the seed corpus. What it
# writes (findings: crash-*, leak-*, timeout-*, oom-*; with -jobs, the
# fuzz-*.log of each job) lands in build/fuzz/findings, outside the sources.
set -euo pipefail
cd "$(dirname "$0")/.."
here=$PWD
seconds=${1:-60}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
mkdir -p build/fuzz/corpus build/fuzz/findings
cd build/fuzz/findings
"$here/build/fuzz/tests/fuzz/rewrite_fuzz" -max_total_time="$seconds" -max_len=8192 \
    -artifact_prefix="$here/build/fuzz/findings/" -print_final_stats=1 \
    "$here/build/fuzz/corpus" "$here/tests/fuzz/corpus"
