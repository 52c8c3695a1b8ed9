#!/usr/bin/env bash
# Our overhead in an FFmpeg render: `corvena make --sample` against the same tool command lines
# (espeak-ng, ffprobe, ffmpeg) replayed directly by a shell script, one run side by side.
#   bench/render_overhead.sh [RUNS]     (after ./dev build)
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-1}"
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

# 2. Time both, paired: A is the application, B the same tools run by a script.
farm-bench -n "$runs" --warmup 0 --timeout 1200 \
    --vs "bash $work/commands.sh" \
    -- "$cli" make --sample "The world in numbers" -o "$work/timed.mp4"
