#!/usr/bin/env bash
# Our overhead in an FFmpeg render: `corvena make --sample` against the same tool command lines
# (espeak-ng, ffprobe, ffmpeg) replayed directly by a shell script, one run side by side. Both
# run one tool at a time (`--jobs 1`, as the studio renders), so the ratio is our own overhead.
#   bench/render_overhead.sh [RUNS]     (after ./dev build)
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-3}"
cli="$PWD/build/dev/src/cli/corvena"
[ -x "$cli" ] || { echo "build first: ./dev build" >&2; exit 2; }

source bench/sample_env.sh
mkdir -p "$work/shims"

# 1. Record the command lines once, through shims that log their arguments and run the tool.
for tool in ffmpeg ffprobe espeak-ng; do
    real=$(command -v "$tool")
    cat >"$work/shims/$tool" <<SHIM
#!/usr/bin/env bash
{ printf '%q ' "$real"; printf '%q ' "\$@"; printf '\n'; } >>"$work/commands.sh"
exec "$real" "\$@"
SHIM
    chmod +x "$work/shims/$tool"
done
PATH="$work/shims:$PATH" "$cli" make --sample "The world in numbers" --runtime ffmpeg --jobs 1 -o "$work/recorded.mp4" >/dev/null 2>&1
echo "recorded $(wc -l <"$work/commands.sh") tool runs"

# 2. Time both in turns, so a change in the machine's load falls on both alike.
printf '%-5s %16s %12s %8s\n' run "application (s)" "script (s)" ratio
ratios=()
for ((r = 1; r <= runs; ++r)); do
    app=$(wall "$cli" make --sample "The world in numbers" --runtime ffmpeg --jobs 1 -o "$work/timed.mp4")
    script=$(wall bash "$work/commands.sh")
    ratio=$(awk -v a="$app" -v b="$script" 'BEGIN { printf "%.3f", a / b }')
    ratios+=("$ratio")
    printf '%-5s %16s %12s %8s\n' "$r" "$app" "$script" "$ratio"
done
echo "median ratio application / script: $(median "${ratios[@]}") (goal: under 1.05)"
