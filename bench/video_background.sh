#!/usr/bin/env bash
# A scene with a video background: `corvena render` of one 5 s scene over a 4K clip of 60 s
# (made by the script) against the same scene without it, on the native and the FFmpeg runtime:
# the wall time and the peak resident memory of corvena and the tools it runs, summed and sampled
# every 0.1 s. The goal is a peak that does not follow the clip's length: the decoder keeps a few
# frames ahead of the painters, and the clip past the scene's end is never decoded.
#   bench/video_background.sh [CLIP_SECONDS]     (default: 60)
set -euo pipefail
cd "$(dirname "$0")/.."
cli="$PWD/build/ci/src/cli/corvena"
[ -x "$cli" ] || { echo "build first: cmake --preset ci && cmake --build --preset ci" >&2; exit 2; }
clip_seconds=${1:-60}

source bench/sample_env.sh
source bench/peak_memory.sh

clip="$work/clip_4k.mp4"
ffmpeg -v error -y -f lavfi -i "testsrc2=size=3840x2160:rate=30" -t "$clip_seconds" \
    -c:v libx264 -preset ultrafast -crf 28 -pix_fmt yuv420p "$clip"
printf '[{"title": "Sea", "headline": "The sea moves", "seconds": 5}]' >"$work/plain.json"
printf '[{"title": "Sea", "headline": "The sea moves", "seconds": 5, "videoUrl": "%s"}]' "$clip" \
    >"$work/video.json"

echo "cores: $(nproc); one 5 s scene; clip 3840x2160, ${clip_seconds} s"
printf '%-8s %-12s %12s %10s\n' runtime background "peak (MiB)" "wall (s)"
for runtime in native ffmpeg; do
    for background in plain video; do
        start=$EPOCHREALTIME
        peak=$(peak_tree_mib "$cli" render "$work/$background.json" -o "$work/out.mp4" \
            --runtime "$runtime")
        seconds=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')
        printf '%-8s %-12s %12s %10s\n' "$runtime" "$background" "$peak" "$seconds"
    done
done
