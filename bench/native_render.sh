#!/usr/bin/env bash
# The native runtime side by side with the FFmpeg runtime and with a bare x264 encode (the
# native runtime's settings) of the exact frames it streams, in turns within one run, on all cores
# and on two (taskset -c 0,1). Each figure is the whole process: wall seconds and peak memory
# (the largest single process, from GNU time). Both renders narrate the sample plan with
# espeak-ng, as `corvena make --sample` does.
#   bench/native_render.sh [RUNS]     (after cmake --build --preset ci; needs Debian's time)
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-3}"
cli="$PWD/build/ci/src/cli/corvena"
[ -x "$cli" ] || { echo "build first: cmake --preset ci && cmake --build --preset ci" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "needs GNU time: apt-get install time" >&2; exit 2; }

source bench/sample_env.sh

# One measured run: prints "label wall_seconds peak_kib".
measure() {
    local label=$1
    shift
    /usr/bin/time -f "%e %M" -o "$work/time" "$@" >/dev/null 2>"$work/stderr" ||
        { echo "$label failed:" >&2; tail -3 "$work/stderr" >&2; exit 1; }
    echo "$label $(tail -1 "$work/time")"
}

# The warm-up keeps the exact frames the renderer streams to its encoder: an ffmpeg first on the
# search path copies the raw frames it is handed, then runs the real one.
mkdir -p "$work/bin"
real=$(command -v ffmpeg)
cat >"$work/bin/ffmpeg" <<SCRIPT
#!/usr/bin/env bash
if [ "\$7" = rawvideo ]; then tee "$work/frames.yuv" | exec "$real" "\$@"; else exec "$real" "\$@"; fi
SCRIPT
chmod +x "$work/bin/ffmpeg"
PATH="$work/bin:$PATH" "$cli" make --sample -o "$work/native.mp4" --runtime native >/dev/null 2>&1
size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=s=x:p=0 "$work/native.mp4")
# x264 encoding those frames at the native runtime's settings (VideoEncode), nothing else.
bare=(ffmpeg -hide_banner -y -f rawvideo -pix_fmt yuv420p -video_size "$size" -framerate 30
      -i "$work/frames.yuv" -c:v libx264 -crf 20 -preset veryfast -g 60 -flags +cgop
      -pix_fmt yuv420p "$work/bare.mp4")
for cores in all 0,1; do
    pin=()
    [ "$cores" = all ] || pin=(taskset -c "$cores")
    for ((run = 1; run <= runs; run++)); do
        measure native "${pin[@]}" "$cli" make --sample -o "$work/n.mp4" --runtime native
        measure ffmpeg "${pin[@]}" "$cli" make --sample -o "$work/f.mp4" --runtime ffmpeg
        measure bare "${pin[@]}" "${bare[@]}"
    done >"$work/runs-$cores"
    echo "== cores: $cores ($(nproc --all) on the machine), $runs runs, medians"
    awk '
        { wall[$1] = wall[$1] " " $2; peak[$1] = peak[$1] " " $3; last[$1] = $2 }
        # Ratios pair by pair: each run of the three is one pair, so drift between runs cancels.
        $1 == "bare" { vsF = vsF " " last["native"] / last["ffmpeg"]; vsB = vsB " " last["native"] / $2 }
        function median(list,    n, v, i, j, t) {
            n = split(list, v, " ")
            for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
            return n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
        }
        END {
            for (k in wall) { w[k] = median(wall[k]); p[k] = median(peak[k]) / 1024 }
            printf "%-8s %8s %10s\n", "", "wall s", "peak MiB"
            split("native ffmpeg bare", order, " ")
            for (i = 1; i <= 3; i++) printf "%-8s %8.2f %10.0f\n", order[i], w[order[i]], p[order[i]]
            printf "native / ffmpeg wall: %.2f (median of the runs\047 ratios)\n", median(vsF)
            printf "native / bare wall:   %.2f\n", median(vsB)
            printf "native - bare peak:   %+.0f MiB\n", p["native"] - p["bare"]
        }' "$work/runs-$cores"
done
