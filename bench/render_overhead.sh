#!/usr/bin/env bash
# Our overhead in an FFmpeg render: `corvena make --sample` against the same tool command lines
# (espeak-ng, ffprobe, ffmpeg) replayed directly by a shell script, one run side by side.
#   bench/render_overhead.sh [RUNS]     (after ./dev build)
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-3}"
cli="$PWD/build/dev/src/cli/corvena"
[ -x "$cli" ] || { echo "build first: ./dev build" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" TMPDIR="$work/tmp"
export OLLAMA_HOST=127.0.0.1:9 # nobody listens: the sample plan is rendered
mkdir -p "$TMPDIR" "$work/shims"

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
PATH="$work/shims:$PATH" "$cli" make --sample "The world in numbers" -o "$work/recorded.mp4" >/dev/null 2>&1
echo "recorded $(wc -l <"$work/commands.sh") tool runs"

# 2. Time both in turns, so a change in the machine's load falls on both alike.
wall() {
    local start=$EPOCHREALTIME
    "$@" >/dev/null 2>"$work/stderr" || { cat "$work/stderr" >&2; exit 1; }
    awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }'
}
printf '%-5s %16s %12s %8s\n' run "application (s)" "script (s)" ratio
ratios=()
for ((r = 1; r <= runs; ++r)); do
    app=$(wall "$cli" make --sample "The world in numbers" -o "$work/timed.mp4")
    script=$(wall bash "$work/commands.sh")
    ratio=$(awk -v a="$app" -v b="$script" 'BEGIN { printf "%.3f", a / b }')
    ratios+=("$ratio")
    printf '%-5s %16s %12s %8s\n' "$r" "$app" "$script" "$ratio"
done
median=$(printf '%s\n' "${ratios[@]}" | sort -n | awk '{ r[NR] = $1 } END {
    print (NR % 2) ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2 }')
echo "median ratio application / script: $median (goal: under 1.05)"
