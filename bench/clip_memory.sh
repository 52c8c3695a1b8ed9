#!/usr/bin/env bash
# Memory of the FFmpeg runtime's clips: seven narrated 1080p scenes rendered with --jobs 7, the
# peak resident memory of the largest tool (a clip's encode), which is the per-clip figure behind
# the default --jobs; then a plan of SCENES scenes (default 15) rendered with the default --jobs,
# corvena and every tool it runs summed and sampled every 0.1 s. Needs the ci build.
#   bench/clip_memory.sh [SCENES]
set -euo pipefail
cd "$(dirname "$0")/.."
cli="$PWD/build/ci/src/cli/corvena"
[ -x "$cli" ] || { echo "build first: cmake --preset ci && cmake --build --preset ci" >&2; exit 2; }
scenes="${1:-15}"

source bench/sample_env.sh
source bench/peak_memory.sh

plan() {
    local n=$1 out=$2 sep=""
    printf '[' >"$out"
    for ((i = 1; i <= n; ++i)); do
        printf '%s{"title": "Scene %d", "headline": "Bees carry pollen %d", "subtitle": "Between flowers", "seconds": 4}' \
            "$sep" "$i" "$i" >>"$out"
        sep=","
    done
    printf ']' >>"$out"
}

plan 7 "$work/seven.json"
# GNU time's maximum resident size of a process that waits for its tools is the largest tool's:
# one clip's encode, on the threads seven clips at once give it (two on 15 cores).
largest=$(/usr/bin/time -f '%M' "$cli" render "$work/seven.json" -o "$work/seven.mp4" \
    --runtime ffmpeg --jobs 7 2>&1 >/dev/null | tail -1)
echo "cores: $(nproc); available: $(awk '/MemAvailable/ { printf "%.1f GB", $2 / 1048576 }' /proc/meminfo)"
echo "one 1080p clip of seven at once, its largest tool: $((largest / 1024)) MiB (the default --jobs counts 700 MiB, at most 7 clips)"
plan "$scenes" "$work/plan.json"
echo "$scenes scenes, default --jobs: peak $(peak_tree_mib "$cli" render "$work/plan.json" \
    -o "$work/plan.mp4" --runtime ffmpeg) MiB of the whole process tree"
