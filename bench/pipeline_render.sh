#!/usr/bin/env bash
# The native render against x264 alone on the exact frames it streams, at the native settings
# (VideoEncode): the sample plan and a 40-scene plan, pinned to two cores (PIN_CORES, 0,1 unless
# told) and on all cores, in A B B A turns (A the render, B the bare encode) so that drift in the
# machine's load cancels within a turn. Then, on the pinned cores: the native sample with the
# encoder at x264's medium (the settings before veryfast, made by an ffmpeg wrapper) against the
# render as it is, the SSIM of each video against its frames (a lossless encode is the frames
# themselves), and the part of the render before its first frame reaches the encoder.
#   bench/pipeline_render.sh [TURNS]     (after cmake --build --preset ci)
set -euo pipefail
cd "$(dirname "$0")/.."
turns="${1:-2}"
pin_cores="${PIN_CORES:-0,1}"
cli="$PWD/build/ci/src/cli/corvena"
[ -x "$cli" ] || { echo "build first: cmake --preset ci && cmake --build --preset ci" >&2; exit 2; }

source bench/sample_env.sh

# The 40-scene plan: the sample's five kinds of card, eight times over, each scene 2 s with a
# headline of its own (61 s in all; its raw frames are 5.6 GB, kept only while it is measured).
{
    echo '['
    for ((i = 1; i <= 40; i++)); do
        sep=,; [ $i = 40 ] && sep=
        case $((i % 5)) in
        1) echo "{\"type\":\"hero_title\",\"title\":\"Part $i\",\"headline\":\"Part $i\",\"seconds\":2}$sep" ;;
        2) echo "{\"type\":\"stat_card\",\"title\":\"Figure $i\",\"headline\":\"$((i * 7)) percent\",\"seconds\":2}$sep" ;;
        3) echo "{\"type\":\"bar_chart\",\"title\":\"Chart $i\",\"headline\":\"Cities\",\"seconds\":2,\"chartData\":[{\"label\":\"Tokyo\",\"value\":37},{\"label\":\"Delhi\",\"value\":32},{\"label\":\"Lagos\",\"value\":$((i + 10))}]}$sep" ;;
        4) echo "{\"type\":\"pie_chart\",\"title\":\"Mix $i\",\"headline\":\"Energy\",\"seconds\":2,\"chartData\":[{\"label\":\"Sun\",\"value\":30},{\"label\":\"Gas\",\"value\":28},{\"label\":\"Coal\",\"value\":$((i + 5))}]}$sep" ;;
        0) echo "{\"type\":\"text_card\",\"title\":\"Note $i\",\"headline\":\"Scene $i\",\"seconds\":2}$sep" ;;
        esac
    done
    echo ']'
} >"$work/forty.json"

# An ffmpeg first on the search path, for the encode of raw frames only: KEEP_FRAMES keeps a copy
# of them, X264_PRESET puts another preset in place of the native one, FIRST_FRAME writes the
# moment the first byte of a frame arrives (an extra copy through cat: only in its own run).
mkdir -p "$work/bin"
real=$(command -v ffmpeg)
cat >"$work/bin/ffmpeg" <<SCRIPT
#!/usr/bin/env bash
[ "\$7" = rawvideo ] || exec "$real" "\$@"
args=()
while [ \$# -gt 0 ]; do
    if [ "\$1" = -preset ] && [ -n "\${X264_PRESET:-}" ]; then args+=(-preset "\$X264_PRESET"); shift 2; continue; fi
    args+=("\$1"); shift
done
# A pipeline's parts are subshells: the script ends with the encoder's status.
if [ -n "\${KEEP_FRAMES:-}" ]; then
    tee "\$KEEP_FRAMES" | "$real" "\${args[@]}"
elif [ -n "\${FIRST_FRAME:-}" ]; then
    { head -c 1; echo "\$EPOCHREALTIME" >"\$FIRST_FRAME"; exec cat; } | "$real" "\${args[@]}"
else
    exec "$real" "\${args[@]}"
fi
SCRIPT
chmod +x "$work/bin/ffmpeg"

render_sample() { "$@" "$cli" make --sample -o "$work/out.mp4" --runtime native; }
render_forty() { "$@" "$cli" render "$work/forty.json" -o "$work/out.mp4" --runtime native; }

# The frames a plan streams (kept while the plan is measured), and their size.
keep_frames() {
    PATH="$work/bin:$PATH" KEEP_FRAMES="$work/$1.yuv" render_$1 env >/dev/null 2>&1
    cp "$work/out.mp4" "$work/$1.mp4"
    size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=s=x:p=0 "$work/$1.mp4")
}
# x264 on those frames at the native settings, nothing else (the arguments of VideoEncode).
bare() {
    local pin=("$@")
    "${pin[@]}" "$real" -hide_banner -loglevel error -y -f rawvideo -pix_fmt yuv420p -video_size "$size" \
        -framerate 30 -i "$work/$plan.yuv" -map 0:v:0 -vf setsar=1 -c:v libx264 -crf 20 -preset veryfast \
        -g 60 -flags +cgop -pix_fmt yuv420p -colorspace bt709 \
        -color_primaries bt709 -color_trc bt709 -color_range tv -f mp4 "$work/bare.mp4"
}
ssim() { # video against the raw frames of plan $2
    "$real" -hide_banner -nostats -i "$1" -f rawvideo -pix_fmt yuv420p -video_size "$size" -framerate 30 \
        -i "$work/$2.yuv" -lavfi "[0:v][1:v]ssim" -f null - 2>&1 | sed -n 's/.*All:\([0-9.]*\).*/\1/p' | tail -1
}
load() { cut -d' ' -f1-3 /proc/loadavg; }

for plan in sample forty; do
    keep_frames $plan
    echo "== $plan: $(($(stat -c %s "$work/$plan.yuv") / $(echo "$size" | awk -Fx '{ print $1 * $2 * 3 / 2 }'))) frames of $size; SSIM of the render against its frames: $(ssim "$work/$plan.mp4" $plan) (goal >= 0.995)"
    for cores in "$pin_cores" all; do
        pin=(env)
        [ "$cores" = all ] || pin=(taskset -c "$cores")
        echo "cores: $cores ($(nproc --all) on the machine), $turns A B B A turns; load before: $(load)"
        printf '%9s %9s %9s %9s %7s\n' "render s" "render s" "bare s" "bare s" ratio
        ratios=()
        for ((turn = 1; turn <= turns; turn++)); do
            a1=$(wall render_$plan "${pin[@]}")
            b1=$(wall bare "${pin[@]}")
            b2=$(wall bare "${pin[@]}")
            a2=$(wall render_$plan "${pin[@]}")
            ratio=$(awk -v a="$a1" -v b="$a2" -v c="$b1" -v d="$b2" 'BEGIN { printf "%.3f", (a + b) / (c + d) }')
            ratios+=("$ratio")
            printf '%9s %9s %9s %9s %7s\n' "$a1" "$a2" "$b1" "$b2" "$ratio"
        done
        echo "render / bare encode, median of the turns: $(median "${ratios[@]}") (goal <= 1.05); load after: $(load)"
    done
    if [ $plan = sample ]; then
        echo "== the x264 settings, on cores $pin_cores: the native sample at medium (A) and at veryfast (B)"
        ratios=()
        for ((turn = 1; turn <= turns; turn++)); do
            a1=$(PATH="$work/bin:$PATH" X264_PRESET=medium wall render_sample taskset -c "$pin_cores")
            cp "$work/out.mp4" "$work/medium.mp4"
            b1=$(wall render_sample taskset -c "$pin_cores")
            b2=$(wall render_sample taskset -c "$pin_cores")
            a2=$(PATH="$work/bin:$PATH" X264_PRESET=medium wall render_sample taskset -c "$pin_cores")
            ratio=$(awk -v a="$a1" -v b="$a2" -v c="$b1" -v d="$b2" 'BEGIN { printf "%.3f", (c + d) / (a + b) }')
            ratios+=("$ratio")
            echo "medium $a1 $a2  veryfast $b1 $b2  veryfast / medium $ratio"
        done
        echo "veryfast / medium, median of the turns: $(median "${ratios[@]}") (goal <= 0.6); SSIM at medium $(ssim "$work/medium.mp4" sample); load: $(load)"
    fi
    rm -f "$work/$plan.yuv"
done

echo "== before the first frame, on cores $pin_cores"
for plan in sample forty; do
    start=$EPOCHREALTIME
    PATH="$work/bin:$PATH" FIRST_FRAME="$work/first" render_$plan taskset -c "$pin_cores" >/dev/null 2>&1
    end=$EPOCHREALTIME
    awk -v s="$start" -v f="$(cat "$work/first")" -v e="$end" -v p="$plan" \
        'BEGIN { printf "%s: first frame after %.3f s of %.2f s: %.1f %% (goal <= 3 %%)\n", p, f - s, e - s, 100 * (f - s) / (e - s) }'
done
