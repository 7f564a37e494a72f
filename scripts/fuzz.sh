#!/usr/bin/env bash
# Builds the libFuzzer target of the rewrite pass with clang and runs it for
# the given number of seconds (default 60) on the seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
work=build/fuzz/corpus
mkdir -p "$work"
build/fuzz/tests/fuzz/rewrite_fuzz -max_total_time="$seconds" -max_len=8192 \
    -artifact_prefix=build/fuzz/ -print_final_stats=1 "$work" tests/fuzz/corpus
