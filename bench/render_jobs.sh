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

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" TMPDIR="$work/tmp"
export OLLAMA_HOST=127.0.0.1:9 # nobody listens: the sample plan is rendered
mkdir -p "$TMPDIR"

# Wall seconds of one render of the sample plan with the given options.
wall() {
    local start=$EPOCHREALTIME
    "$cli" make --sample -o "$work/out.mp4" "$@" >/dev/null 2>"$work/stderr" ||
        { cat "$work/stderr" >&2; exit 1; }
    awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }'
}

echo "cores: $(nproc); sample plan: 5 scenes, 23 s"
printf '%-6s %12s %12s %8s\n' pair "jobs 1 (s)" "default (s)" ratio
ratios=()
for ((p = 1; p <= pairs; ++p)); do
    serial=$(wall --jobs 1)
    parallel=$(wall)
    ratio=$(awk -v s="$serial" -v p="$parallel" 'BEGIN { printf "%.3f", p / s }')
    ratios+=("$ratio")
    printf '%-6s %12s %12s %8s\n' "$p" "$serial" "$parallel" "$ratio"
done
median=$(printf '%s\n' "${ratios[@]}" | sort -n | awk '{ r[NR] = $1 } END {
    print (NR % 2) ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2 }')
echo "median ratio default / jobs 1: $median (target: 0.6 or less)"
