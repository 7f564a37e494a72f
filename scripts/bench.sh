#!/usr/bin/env bash
# Builds and runs the throughput benchmark, then times whole runs side by
# side with the reference jobs in bench/ (copy_floor.c: the two copies alone,
# in the POSIX form that leaves line ends as they are; journal_floor.c: the
# same two copies in the order of the tool's crash-safe step, with all its
# renames and syncs; pipeline.sh: the job scripted with cp and sed): a
# large BSP directory in memory, on disk and,
# where root can mount a loop image, on btrfs, whose blocks can be shared;
# and a typical one on disk. Each job starts after a sync, its files fresh;
# the jobs take turns. Reports medians, ratios and peak memory: timings
# depend on the machine, ratios much less. The tool's runs include every
# rename and sync of its journal.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"
cmake --workflow --preset bench >/dev/null
build/bench/bench/treeshift_bench "$@"

work=$(mktemp -d "${TMPDIR:-/tmp}/treeshift-bench.XXXXXX")
# The large case in memory too, where no disk hides the tool's own cost.
memory=$(mktemp -d "$( [ -d /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")/treeshift-bench.XXXXXX")
mounted=
cleanup() {
    if [ -n "$mounted" ]; then umount "$mounted" || true; fi
    rm -rf "$work" "$memory"
}
trap cleanup EXIT
cc -O2 -o "$work/copy_floor" bench/copy_floor.c
cc -O2 -o "$work/journal_floor" bench/journal_floor.c
tool="$here/build/bench/treeshift"

echo "== $(date -u +%Y-%m-%d), $(nproc) CPUs, $(grep -m1 'model name' /proc/cpuinfo 2>/dev/null | cut -d: -f2- | sed 's/^ //')"

# A fresh file is written out, never a clone of its original, so that every
# job starts from blocks of its own.
fresh=(cp)
if cp --reflink=never /dev/null "$work/probe" 2>/dev/null; then fresh=(cp --reflink=never); fi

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
    "${fresh[@]}" "$dir/settings.bsp.orig" "$dir/settings.bsp"
    "${fresh[@]}" "$dir/create-this-bsp.orig" "$dir/create-this-bsp"
    sync
    local start end
    start=$(date +%s%N)
    (cd "$dir" && /usr/bin/time -f "%M" -o "$work/time" "$@" >/dev/null)
    end=$(date +%s%N)
    echo "$(awk -v ns=$((end - start)) 'BEGIN { printf "%.6f", ns / 1e9 }') $(cat "$work/time")"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# compare NAME DIR ROUNDS TARGET: the median of each job; TARGET is the
# ratio to copy_floor -n the tool is to stay within.
compare() {
    local name=$1 dir=$2 rounds=$3 target=$4
    local jobs=(floor journal treeshift pipeline)
    local job
    for job in "${jobs[@]}"; do : > "$work/$job.t"; done
    for _ in $(seq "$rounds"); do
        for job in "${jobs[@]}"; do  # interleaved, so load hits all alike
            case $job in
                floor) one "$dir" "$work/copy_floor" -n settings.bsp create-this-bsp ;;
                journal) one "$dir" "$work/journal_floor" settings.bsp create-this-bsp ;;
                treeshift) one "$dir" "$tool" ;;
                pipeline) one "$dir" sh "$here/bench/pipeline.sh" ;;
            esac >> "$work/$job.t"
        done
    done
    local f j t p
    f=$(cut -d' ' -f1 "$work/floor.t" | median)
    j=$(cut -d' ' -f1 "$work/journal.t" | median)
    t=$(cut -d' ' -f1 "$work/treeshift.t" | median)
    p=$(cut -d' ' -f1 "$work/pipeline.t" | median)
    ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
    peak() { cut -d' ' -f2 "$work/$1.t" | median; }
    echo "== $name ($(df -PT "$dir" | awk 'NR == 2 { print $2 }')), median of $rounds interleaved runs each"
    echo "copy_floor -n  ${f}s  peak $(peak floor) KiB"
    echo "journal_floor  ${j}s  peak $(peak journal) KiB   journal_floor / copy_floor: $(ratio "$j" "$f")"
    echo "treeshift      ${t}s  peak $(peak treeshift) KiB" \
         "  treeshift / copy_floor: $(ratio "$t" "$f") (target: at most $target)" \
         "  treeshift / journal_floor: $(ratio "$t" "$j")"
    echo "pipeline.sh    ${p}s  peak $(peak pipeline) KiB   treeshift / pipeline: $(ratio "$t" "$p")"
    rm -f "$dir"/settings.bsp* "$dir"/create-this-bsp*  # room for the next case
}

large=$((128 << 20)) large_script=$((32 << 20))
make_files "$memory/large/proj/sw/bsp" $large $large_script
compare "large BSP directory (128 MB + 32 MB) in memory" "$memory/large/proj/sw/bsp" 9 0.9
make_files "$work/large/proj/sw/bsp" $large $large_script
compare "large BSP directory (128 MB + 32 MB) on disk" "$work/large/proj/sw/bsp" 9 0.9
make_files "$work/typical/proj/sw/bsp" 40000 10000
compare "typical BSP directory (about 50 KB) on disk" "$work/typical/proj/sw/bsp" 61 1.2

# --any-layout's peak memory beside the run with no argument, on a
# create-this-bsp of 20 million short SOPC_DIR= lines (320 MB): the pair
# search keeps only the few values it can use, and each file is read block
# by block, so both stay within a MiB of each other. One run each: peak
# memory does not vary from run to run as time does.
memory_case() {
    local dir=$work/any/p/sw/bsp
    mkdir -p "$dir" "$work/any/p/hw"
    awk 'BEGIN { for (i = 0; i < 20000000; i++) print "SOPC_DIR=/o/p/hw" }' > "$dir/create-this-bsp.orig"
    local mode peak
    echo "== peak memory, create-this-bsp of 20 million short SOPC_DIR= lines ($(du -m "$dir/create-this-bsp.orig" | cut -f1) MB), one run each"
    for mode in "" --any-layout; do
        "${fresh[@]}" "$dir/create-this-bsp.orig" "$dir/create-this-bsp"
        rm -f "$dir/create-this-bsp.bakup"
        (cd "$dir" && /usr/bin/time -f "%M" -o "$work/time" "$tool" $mode >/dev/null)
        peak=$(cat "$work/time")
        echo "treeshift ${mode:-(no argument)}  peak $peak KiB"
    done
    rm -rf "$work/any"
}
memory_case

# A file system that shares blocks, where the backup is a clone: a btrfs
# image on a loop device, which needs root, btrfs-progs and a free loop
# device.
image="$work/btrfs.img"
if [ "$(id -u)" = 0 ] && command -v mkfs.btrfs >/dev/null &&
   truncate -s 2G "$image" && mkfs.btrfs -q "$image" >/dev/null 2>&1 &&
   mkdir -p "$work/btrfs" && mount -o loop "$image" "$work/btrfs" 2>/dev/null; then
    mounted="$work/btrfs"
    make_files "$mounted/large/proj/sw/bsp" $large $large_script
    compare "large BSP directory (128 MB + 32 MB) on btrfs, backups cloned" "$mounted/large/proj/sw/bsp" 9 0.6
else
    echo "== large BSP directory on btrfs: skipped; it needs root, btrfs-progs (mkfs.btrfs) and a loop device to mount an image on"
fi

# -r on a large generated tree: the walk against find, the single runs and
# the sed one-liner.
bench/recursive.sh "$tool" 11
