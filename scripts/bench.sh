#!/usr/bin/env bash
# Builds and runs the throughput benchmark, then times whole runs side by
# side with the reference jobs in ../shared/bench (limit.c: the two copies
# alone; peer.sh: the job scripted with cp, unix2dos and sed), on a large
# and on a typical BSP directory. Reports medians and ratios, and peak
# memory; timings depend on the machine, ratios much less.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
shared=${TREESHIFT_SHARED:-$here/../shared}
cd "$here"
cmake --preset bench >/dev/null
cmake --build --preset bench >/dev/null
build/bench/bench/treeshift_bench "$@"

work=$(mktemp -d "${TMPDIR:-/tmp}/treeshift-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cc -O2 -o "$work/limit" "$shared/bench/limit.c"
tool="$here/build/bench/treeshift"

# make_files DIR SETTINGS_BYTES SCRIPT_BYTES: originals to copy from.
make_files() {
    mkdir -p "$1"
    awk -v n="$2" 'BEGIN {
        print "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        print "<BspGeneratedLocation>C:\\old\\proj\\sw\\bsp</BspGeneratedLocation>"
        print "<SopcDesignFile>C:\\old\\proj\\hw\\system.sopcinfo</SopcDesignFile>"
        for (i = 0; s < n; i++) { l = sprintf("  <Setting><Name>hal.setting_%d</Name><Value>v</Value></Setting>", i); print l; s += length(l) + 1 }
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
    local jobs=(limit treeshift)
    command -v unix2dos >/dev/null && jobs+=(peer)
    : > "$work/limit.t"; : > "$work/treeshift.t"; : > "$work/peer.t"
    for _ in $(seq "$rounds"); do
        for job in "${jobs[@]}"; do  # interleaved, so load hits all alike
            case $job in
                limit) one "$dir" "$work/limit" settings.bsp create-this-bsp ;;
                treeshift) one "$dir" "$tool" ;;
                peer) one "$dir" sh "$shared/bench/peer.sh" ;;
            esac >> "$work/$job.t"
        done
    done
    local l t p
    l=$(cut -d' ' -f1 "$work/limit.t" | median)
    t=$(cut -d' ' -f1 "$work/treeshift.t" | median)
    echo "== $name, median of $rounds runs each"
    echo "limit.c    ${l}s  peak $(cut -d' ' -f2 "$work/limit.t" | median) KiB"
    echo "treeshift  ${t}s  peak $(cut -d' ' -f2 "$work/treeshift.t" | median) KiB" \
         "  ratio to limit.c: $(awk -v a="$t" -v b="$l" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')"
    if [ -s "$work/peer.t" ]; then
        p=$(cut -d' ' -f1 "$work/peer.t" | median)
        echo "peer.sh    ${p}s  peak $(cut -d' ' -f2 "$work/peer.t" | median) KiB" \
             "  treeshift / peer.sh: $(awk -v a="$t" -v b="$p" 'BEGIN { printf "%.3f", (b > 0 ? a / b : 0) }')"
    else
        echo "peer.sh    skipped: it needs unix2dos (Debian package dos2unix)"
    fi
}

make_files "$work/large/proj/sw/bsp" $((128 << 20)) $((32 << 20))
make_files "$work/typical/proj/sw/bsp" 40000 10000
compare "large BSP directory (128 MB + 32 MB)" "$work/large/proj/sw/bsp" 5
compare "typical BSP directory (about 50 KB)" "$work/typical/proj/sw/bsp" 31
