#!/usr/bin/env bash
# The sample plan rendered with `--jobs 1` (one tool at a time, as the studio renders) and with the
# default `--jobs` (one scene per core, at most the number of scenes), in turns, side by side in
# one run; prints each pair's wall times and the ratio default / serial, then the median ratio.
#   bench/render_jobs.sh [PAIRS]     (after ./dev build; default 3 pairs)
set -euo pipefail
cd "$(dirname "$0")/.."
pairs="${1:-3}"
cli="$PWD/build/dev/src/cli/corvena"
[ -x "$cli" ] || { echo "build first: ./dev build" >&2; exit 2; }

source bench/sample_env.sh

echo "cores: $(nproc); sample plan: 5 scenes, 23 s"
printf '%-6s %12s %12s %8s\n' pair "jobs 1 (s)" "default (s)" ratio
ratios=()
for ((p = 1; p <= pairs; ++p)); do
    serial=$(wall "$cli" make --sample -o "$work/out.mp4" --runtime ffmpeg --jobs 1)
    parallel=$(wall "$cli" make --sample -o "$work/out.mp4" --runtime ffmpeg)
    ratio=$(awk -v s="$serial" -v p="$parallel" 'BEGIN { printf "%.3f", p / s }')
    ratios+=("$ratio")
    printf '%-6s %12s %12s %8s\n' "$p" "$serial" "$parallel" "$ratio"
done
echo "median ratio default / jobs 1: $(median "${ratios[@]}") (target: 0.6 or less)"
