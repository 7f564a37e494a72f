#!/usr/bin/env bash
# Builds and runs the throughput benchmark, then times whole runs side by
# side with the reference jobs in bench/ (copy_floor.c: the two copies alone,
# in the POSIX form that leaves line ends as they are; pipeline.sh: the job
# scripted with cp and sed), on a large BSP directory in memory and on a
# typical one on disk. Reports medians, ratios and peak memory: timings
# depend on the machine, ratios much less.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
cmake --workflow --preset bench >/dev/null
build/bench/bench/treeshift_bench "$@"

work=$(mktemp -d "${TMPDIR:-/tmp}/treeshift-bench.XXXXXX")
# The large case in memory, where no disk hides the tool's own cost.
memory=$(mktemp -d "$( [ -d /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")/treeshift-bench.XXXXXX")
trap 'rm -rf "$work" "$memory"' EXIT
cc -O2 -o "$work/copy_floor" bench/copy_floor.c
tool="$here/build/bench/treeshift"

# make_files DIR SETTINGS_BYTES SCRIPT_BYTES: originals to copy from.
make_files() {
    mkdir -p "$1"
    awk -v n="$2" 'BEGIN {
        print "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        print "<BspGeneratedLocation>C:\\old\\proj\\sw\\bsp</BspGeneratedLocation>"
        print "<SopcDesignFile>C:\\old\\proj\\hw\\system.sopcinfo</SopcDesignFile>"
        # Lines as short as a generator writes them, one element each.
        for (i = 0; s < n; i++) {
            l = sprintf(" <Setting>\n  <SettingName>hal.setting_%d</SettingName>\n  <Value>7</Value>\n </Setting>", i)
            print l; s += length(l) + 1
        }
    }' > "$1/settings.bsp.orig"
    awk -v n="$3" 'BEGIN {
        print "SOPC_DIR=C:/old/proj/hw/"; print "SOPC_FILE=C:/old/proj/hw/system.sopcinfo"
        for (i = 0; s < n; i++) { l = sprintf("echo \"step %d of the BSP script\"", i); print l; s += length(l) + 1 }
    }' > "$1/create-this-bsp.orig"
}

# seconds and peak KiB of one job, its files fresh: "SECONDS KIB". The
# time includes /usr/bin/time's own start, alike for every job.
one() {
    local dir=$1; shift
    cp "$dir/settings.bsp.orig" "$dir/settings.bsp"
    cp "$dir/create-this-bsp.orig" "$dir/create-this-bsp"
    sync
    local start end
    start=$(date +%s%N)
    (cd "$dir" && /usr/bin/time -f "%M" -o "$work/time" "$@" >/dev/null)
    end=$(date +%s%N)
    echo "$(awk -v ns=$((end - start)) 'BEGIN { printf "%.6f", ns / 1e9 }') $(cat "$work/time")"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

compare() {
    local name=$1 dir=$2 rounds=$3
    local jobs=(floor treeshift pipeline)
    : > "$work/floor.t"; : > "$work/treeshift.t"; : > "$work/pipeline.t"
    for _ in $(seq "$rounds"); do
        for job in "${jobs[@]}"; do  # interleaved, so load hits all alike
            case $job in
                floor) one "$dir" "$work/copy_floor" -n settings.bsp create-this-bsp ;;
                treeshift) one "$dir" "$tool" ;;
                pipeline) one "$dir" sh "$here/bench/pipeline.sh" ;;
            esac >> "$work/$job.t"
        done
    done
    local f t p
    f=$(cut -d' ' -f1 "$work/floor.t" | median)
    t=$(cut -d' ' -f1 "$work/treeshift.t" | median)
    p=$(cut -d' ' -f1 "$work/pipeline.t" | median)
    ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
    echo "== $name, median of $rounds interleaved runs each"
    echo "copy_floor -n  ${f}s  peak $(cut -d' ' -f2 "$work/floor.t" | median) KiB"
    echo "treeshift      ${t}s  peak $(cut -d' ' -f2 "$work/treeshift.t" | median) KiB" \
         "  treeshift / copy_floor: $(ratio "$t" "$f")"
    echo "pipeline.sh    ${p}s  peak $(cut -d' ' -f2 "$work/pipeline.t" | median) KiB" \
         "  treeshift / pipeline: $(ratio "$t" "$p")"
}

make_files "$memory/large/proj/sw/bsp" $((128 << 20)) $((32 << 20))
make_files "$work/typical/proj/sw/bsp" 40000 10000
compare "large BSP directory (128 MB + 32 MB) in memory" "$memory/large/proj/sw/bsp" 5
compare "typical BSP directory (about 50 KB) on disk" "$work/typical/proj/sw/bsp" 31
