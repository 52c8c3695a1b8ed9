#!/usr/bin/env bash
# The sample plan rendered natively without music and with a music bed, in turns within one
# run: the wall time music adds (its loudness passes, the bed's decode and mix). The goal is at
# most 10 % more. The bed is a 3-minute file made here (a chord with noise), cut to the video.
#   bench/music_render.sh [PAIRS]     (after cmake --build --preset ci)
set -euo pipefail
cd "$(dirname "$0")/.."
pairs="${1:-5}"
cli="$PWD/build/ci/src/cli/corvena"
[ -x "$cli" ] || { echo "build first: cmake --preset ci && cmake --build --preset ci" >&2; exit 2; }

source bench/sample_env.sh

ffmpeg -hide_banner -loglevel error -y -f lavfi -i "sine=f=220:d=180" -f lavfi -i "sine=f=277:d=180" \
    -f lavfi -i "anoisesrc=d=180:a=0.05:c=pink" -filter_complex "amix=inputs=3" \
    -c:a libmp3lame -b:a 192k "$work/bed.mp3"
"$cli" make --sample -o "$work/warm.mp4" --runtime native >/dev/null 2>&1 # warm-up

plain=()
music=()
ratios=()
for ((pair = 1; pair <= pairs; pair++)); do
    a=$(wall "$cli" make --sample -o "$work/plain.mp4" --runtime native)
    b=$(wall "$cli" make --sample -o "$work/music.mp4" --runtime native --music "$work/bed.mp3")
    plain+=("$a")
    music+=("$b")
    ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", b / a }')")
    echo "pair $pair: without $a s, with music $b s"
done
echo "median without music: $(median "${plain[@]}") s, with music: $(median "${music[@]}") s"
echo "median ratio with / without: $(median "${ratios[@]}") (goal: 1.10 or less)"
