#!/usr/bin/env bash
# x264's threads for one FFmpeg-runtime clip: the frames of a narrated 1080p scene (its clip, as
# `corvena render --keep-work` leaves it) encoded again at the clip's settings with -threads N,
# the source decoded on one thread in every run: the peak resident memory of the ffmpeg process
# (GNU time), the wall time, the size and SSIM against the frames. The FFmpeg runtime encodes one
# clip per core side by side, so a clip needs few threads of its own. Needs the ci build.
#   bench/clip_threads.sh [THREADS...]     (default: auto 1 2 3 4 6)
set -euo pipefail
cd "$(dirname "$0")/.."
cli="$PWD/build/ci/src/cli/corvena"
[ -x "$cli" ] || { echo "build first: cmake --preset ci && cmake --build --preset ci" >&2; exit 2; }
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(auto 1 2 3 4 6)

source bench/sample_env.sh

printf '[{"title": "Bees", "headline": "Bees carry pollen", "subtitle": "Between the flowers of nearly every fruit we eat", "chartData": [{"label": "Apples", "value": 90}, {"label": "Pears", "value": 70}], "seconds": 6}]' \
    >"$work/one.json"
"$cli" render "$work/one.json" -o "$work/one.mp4" --runtime ffmpeg --jobs 1 --keep-work \
    >/dev/null 2>"$work/stderr" || { cat "$work/stderr" >&2; exit 1; }
source=$(find "$TMPDIR" -name clip_0.mp4 | head -n 1)
[ -n "$source" ] || { echo "no clip was kept" >&2; exit 1; }

echo "cores: $(nproc); one 6 s 1080p clip, -crf 20 -preset medium -g 60 -flags +cgop"
printf '%-8s %12s %10s %12s %8s\n' threads "peak (MiB)" "wall (s)" "size (KiB)" SSIM
for n in "${counts[@]}"; do
    threads=()
    [ "$n" = auto ] || threads=(-threads "$n")
    out="$work/threads_$n.mp4"
    start=$EPOCHREALTIME
    peak=$(/usr/bin/time -f '%M' ffmpeg -v error -y -threads 1 -i "$source" -map 0:v -c:v libx264 \
        -crf 20 -preset medium -g 60 -flags +cgop -pix_fmt yuv420p "${threads[@]}" -an "$out" \
        2>&1 | tail -1)
    seconds=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')
    ssim=$(ffmpeg -v info -i "$out" -i "$source" -lavfi ssim -f null - 2>&1 |
        sed -n 's/.*All:\([0-9.]*\).*/\1/p' | tail -1)
    printf '%-8s %12s %10s %12s %8s\n' "$n" $((peak / 1024)) "$seconds" \
        $(($(stat -c %s "$out") / 1024)) "$ssim"
done
