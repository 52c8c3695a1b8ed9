#!/usr/bin/env bash
# Peak memory of the FFmpeg render by plan length: `corvena render` of 8, 16 and 32 narrated
# scenes (2 s each, --jobs 4), the resident memory of corvena and every tool it runs summed and
# sampled every 0.1 s. Then, up to ONE_GRAPH_MAX scenes (default 8: that join took 0.45 to 0.65 GB
# more a scene, 10 GB at 16), the same clips joined by one crossfade graph over all of them (the
# join before it was cut into pieces), for comparison. Needs the ci build.
#   bench/join_memory.sh [COUNTS...]     (default: 8 16 32)
set -euo pipefail
cd "$(dirname "$0")/.."
cli="$PWD/build/ci/src/cli/corvena"
[ -x "$cli" ] || { echo "build first: cmake --preset ci && cmake --build --preset ci" >&2; exit 2; }
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(8 16 32)

source bench/sample_env.sh
source bench/peak_memory.sh

# One crossfade graph over every clip of the last render, as the join ran before.
one_graph_join() {
    local dir=$1 n=$2 inputs=() graph="" video="0:v" audio="0:a" total=0 d
    for ((j = 0; j < n; ++j)); do inputs+=(-i "$dir/clip_$j.mp4"); done
    for ((j = 1; j < n; ++j)); do
        d=$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$dir/clip_$((j - 1)).mp4")
        total=$(awk -v t="$total" -v d="$d" -v j="$j" 'BEGIN { printf "%.3f", t + d - (j > 1 ? 0.5 : 0) }')
        graph+="[$video][$j:v]xfade=transition=fade:duration=0.500:offset=$(awk -v t="$total" 'BEGIN { printf "%.3f", t - 0.5 }')[v$j];"
        graph+="[$audio][$j:a]acrossfade=d=0.500[a$j];"
        video="v$j" audio="a$j"
    done
    ffmpeg -hide_banner -y "${inputs[@]}" -filter_complex "${graph%;}" -map "[$video]" -map "[$audio]" \
        -c:v libx264 -crf 20 -preset medium -pix_fmt yuv420p -c:a aac "$work/one_graph.mp4"
}

echo "cores: $(nproc); scenes of 2 s with a short narration each; --jobs 4"
printf '%-7s %18s %10s %22s\n' scenes "render peak (MiB)" "wall (s)" "one-graph join (MiB)"
for n in "${counts[@]}"; do
    request="$work/plan_$n.json"
    {
        printf '['
        for ((i = 1; i <= n; ++i)); do
            ((i > 1)) && printf ','
            printf '{"title": "Part %d", "headline": "Scene %d of %d", "seconds": 2}' "$i" "$i" "$n"
        done
        printf ']'
    } >"$request"
    start=$EPOCHREALTIME
    peak=$(peak_tree_mib "$cli" render "$request" -o "$work/out_$n.mp4" --jobs 4)
    seconds=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')
    render_dir=$(find "$TMPDIR" -type d -name render | head -n 1)
    one="-"
    ((n <= ${ONE_GRAPH_MAX:-8})) && one=$(peak_tree_mib one_graph_join "$render_dir" "$n")
    printf '%-7s %18s %10s %22s\n' "$n" "$peak" "$seconds" "$one"
done
