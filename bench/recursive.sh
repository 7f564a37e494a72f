#!/usr/bin/env bash
# -r on a large moved project tree, timed side by side with what it must
# cost about as much as: a generated tree of 100 000 files of 1 to 16 KB in
# 10 000 directories on the disk (the FPGA tools' databases: db/,
# incremental_db/, output_files/), with 20 BSP and application directories
# among them. The jobs, interleaved round by round after one warming round:
#   dry     treeshift -r --any-layout --dry-run
#   run     treeshift -r --any-layout, the project files fresh
#   find    find for the four names: the floor of the walk
#   single  the same 20 directories run one at a time with --any-layout
#   peer    grep -rlZ OLD . | xargs -0 sed -i 's|OLD|NEW|g'
# Reports the medians, the ratios and the tool's peak memory.
#
# bench/recursive.sh TOOL [ROUNDS]
set -euo pipefail
tool=$(realpath "$1")
rounds=${2:-11}
work=$(mktemp -d "${TMPDIR:-/tmp}/treeshift-tree.XXXXXX")
trap 'rm -rf "$work"' EXIT
top=$work/tree
old=/old/fpga

# The tree: 10 projects of 1000 directories with 10 files each; in each
# project a BSP and an application directory whose files name the old place.
echo "generating the tree in $top ..."
awk -v top="$top" 'BEGIN {
    srand(28)
    for (p = 0; p < 10; p++) {
        for (d = 0; d < 1000; d++) {
            kind = d % 3 == 0 ? "db" : d % 3 == 1 ? "incremental_db" : "output_files"
            printf "%s/proj%d/%s/part%03d\n", top, p, kind, int(d / 3)
        }
    }
}' > "$work/dirs"
xargs mkdir -p < "$work/dirs"
awk -v top="$top" 'BEGIN {
    line = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcde"
    srand(16)
}
{
    for (f = 0; f < 10; f++) {
        name = sprintf("%s/f%d.rpt", $0, f)
        size = 1024 + int(rand() * 15 * 1024)
        for (s = 0; s < size; s += 81) print line > name
        close(name)
    }
}' "$work/dirs"
for p in $(seq 0 9); do
    mkdir -p "$top/proj$p/sw/bsp" "$top/proj$p/sw/app" "$top/proj$p/hw"
    echo design > "$top/proj$p/hw/system.sopcinfo"
    printf '<?xml version="1.0"?>\n<BspGeneratedLocation>%s/proj%d/sw/bsp</BspGeneratedLocation>\n<SopcDesignFile>%s/proj%d/hw/system.sopcinfo</SopcDesignFile>\n' \
        "$old" "$p" "$old" "$p" > "$top/proj$p/sw/bsp/settings.bsp"
    printf 'SOPC_DIR=%s/proj%d/hw/\nSOPC_FILE=%s/proj%d/hw/system.sopcinfo\n' "$old" "$p" "$old" "$p" \
        > "$top/proj$p/sw/bsp/create-this-bsp"
    printf 'BSP_DIR=%s/proj%d/sw/bsp\nQUARTUS_PROJECT_DIR=%s/proj%d/hw/\n' "$old" "$p" "$old" "$p" \
        > "$top/proj$p/sw/app/create-this-app"
    printf 'BSP_ROOT_DIR := %s/proj%d/sw/bsp\nQUARTUS_PROJECT_DIR := %s/proj%d/hw/\nall:\n' "$old" "$p" "$old" "$p" \
        > "$top/proj$p/sw/app/Makefile"
done
project_dirs=$(cd "$top" && ls -d proj*/sw/bsp proj*/sw/app)
echo "$(find "$top" -type f | wc -l) files in $(find "$top" -type d | wc -l) directories," \
     "$(du -sh "$top" | cut -f1); $(echo "$project_dirs" | wc -l) BSP and application directories"
mkdir -p "$work/originals"
(cd "$top" && tar cf "$work/originals/projects.tar" $project_dirs)

# The project files as they were, backups gone: a fresh copy for a job that writes.
fresh() {
    for d in $project_dirs; do rm -f "$top/$d"/*; done
    tar xf "$work/originals/projects.tar" -C "$top"
}

# seconds of one job: "SECONDS PEAK_KIB".
timed() {
    local start end
    start=$(date +%s%N)
    (cd "$top" && /usr/bin/time -f "%M" -o "$work/time" "$@" >/dev/null 2>&1) || true
    end=$(date +%s%N)
    echo "$(awk -v ns=$((end - start)) 'BEGIN { printf "%.6f", ns / 1e9 }') $(cat "$work/time")"
}

singles() {
    for d in $project_dirs; do (cd "$top/$d" && "$tool" --any-layout >/dev/null) || true; done
}
peer() {
    grep -rlZ "$old" . | xargs -0 sed -i "s|$old|$top|g"
}
export -f singles peer
export tool top old project_dirs

job() {
    case $1 in
        dry) timed "$tool" -r --any-layout --dry-run ;;
        run) fresh; sync; timed "$tool" -r --any-layout ;;
        find) timed find . -name settings.bsp -o -name create-this-bsp -o -name create-this-app -o -name Makefile ;;
        single) fresh; sync; timed bash -c singles ;;
        peer) fresh; sync; timed bash -c peer ;;
    esac
}
jobs=(dry run find single peer)
for j in "${jobs[@]}"; do job "$j" > /dev/null; : > "$work/$j.t"; done  # warms the cache
fresh
echo "the tool's summary: $(cd "$top" && "$tool" -r --any-layout --dry-run | tr -d '\r' | grep '^Info: directories')"
for round in $(seq "$rounds"); do
    for j in "${jobs[@]}"; do job "$j" >> "$work/$j.t"; done
done
median() { cut -d' ' -f"$2" "$work/$1.t" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
dry=$(median dry 1) run=$(median run 1) find=$(median find 1) single=$(median single 1) peer=$(median peer 1)
echo "== -r on the tree ($(df -PT "$top" | awk 'NR == 2 { print $2 }')), median of $rounds interleaved rounds"
echo "dry run ${dry}s, run ${run}s, find ${find}s, 20 single runs ${single}s, peer ${peer}s"
echo "dry run / find: $(ratio "$dry" "$find")  (target 1.3 at most)"
echo "run / (find + 20 single runs): $(ratio "$run" "$(awk -v a="$find" -v b="$single" 'BEGIN { print a + b }')")  (target 1.2 at most)"
echo "run / peer: $(ratio "$run" "$peer")  (target 0.5 at most)"
echo "peak memory: dry run $(median dry 2) KiB, run $(median run 2) KiB (target under 8192)"
