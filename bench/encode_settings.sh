#!/usr/bin/env bash
# x264 settings for the native runtime, chosen by measurement: the frames of the sample plan and
# of a photo-heavy plan (the raw 4:2:0 frames native renders stream to their encoder) encoded at each candidate
# setting with the closed 2 s GOP, on two cores (taskset -c 0,1): wall seconds, size, and SSIM
# against the frames themselves (the lossless reference). The pick is the fastest setting with
# SSIM >= 0.995 and a size <= 1.25 x today's (crf 20, preset medium).
#   bench/encode_settings.sh [RUNS]    (after cmake --build --preset ci)
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-3}"
cli="$PWD/build/ci/src/cli/corvena"
[ -x "$cli" ] || { echo "build first: cmake --preset ci && cmake --build --preset ci" >&2; exit 2; }

source bench/sample_env.sh

# The photo-heavy plan: five full-frame photos of fine detail (made here, no download).
for i in 1 2 3 4 5; do
    ffmpeg -hide_banner -loglevel error -y -f lavfi -i "cellauto=s=1920x1080:rule=$((i * 18 + 12)),format=rgb24" \
        -vf "noise=alls=$((i * 6)):allf=t,hue=h=$((i * 60)):s=3" -frames:v 1 "$work/photo$i.png"
done
{
    echo '['
    for i in 1 2 3 4 5; do
        sep=,; [ $i = 5 ] && sep=
        echo "{\"title\":\"Photo $i\",\"headline\":\"A photo card $i\",\"seconds\":5,\"imageUrl\":\"$work/photo$i.png\"}$sep"
    done
    echo ']'
} >"$work/photos.json"

# The exact frames the native renderer streams: an ffmpeg first on the search path keeps a copy of
# the raw frames it is handed, then runs the real one.
mkdir -p "$work/bin"
real=$(command -v ffmpeg)
cat >"$work/bin/ffmpeg" <<SCRIPT
#!/usr/bin/env bash
if [ "\$7" = rawvideo ] && [ -n "\${KEEP_FRAMES:-}" ]; then
    tee "\$KEEP_FRAMES" | exec "$real" "\$@"
else
    exec "$real" "\$@"
fi
SCRIPT
chmod +x "$work/bin/ffmpeg"
PATH="$work/bin:$PATH" KEEP_FRAMES="$work/sample.yuv" \
    "$cli" make --sample -o "$work/sample.mp4" --runtime native >/dev/null 2>&1
PATH="$work/bin:$PATH" KEEP_FRAMES="$work/photos.yuv" \
    "$cli" render "$work/photos.json" -o "$work/photos.mp4" --runtime native >/dev/null 2>&1
[ -s "$work/sample.yuv" ] && [ -s "$work/photos.yuv" ] || { echo "no frames were kept" >&2; exit 1; }
size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=s=x:p=0 "$work/sample.mp4")

gop=(-g 60 -flags +cgop -pix_fmt yuv420p)
declare -A setting=(
    [medium]="-preset medium -crf 20"
    [fast]="-preset fast -crf 20"
    [faster]="-preset faster -crf 20"
    [veryfast]="-preset veryfast -crf 20"
    [veryfast-still]="-preset veryfast -tune stillimage -crf 20"
    [veryfast-anim]="-preset veryfast -tune animation -crf 20"
    [superfast]="-preset superfast -crf 20"
    [superfast-crf18]="-preset superfast -crf 18"
    [veryfast-flat]="-preset veryfast -crf 20 -x264-params ref=1:bframes=2:me=dia:subme=2:aq-mode=1"
    [faster-flat]="-preset faster -crf 20 -x264-params ref=2:bframes=3:me=hex:subme=4:aq-mode=2"
    [ultrafast]="-preset ultrafast -crf 20"
)
order=(medium fast faster veryfast veryfast-still veryfast-anim superfast superfast-crf18 veryfast-flat faster-flat ultrafast)

printf '%-16s %-7s %8s %9s %8s\n' setting plan "wall s" "size KiB" SSIM
for name in "${order[@]}"; do
    for plan in sample photos; do
        walls=()
        for ((run = 1; run <= runs; run++)); do
            # shellcheck disable=SC2086
            walls+=("$(wall taskset -c 0,1 ffmpeg -hide_banner -loglevel error -y -f rawvideo -pix_fmt yuv420p \
                -video_size "$size" -framerate 30 -i "$work/$plan.yuv" -c:v libx264 ${setting[$name]} "${gop[@]}" \
                "$work/$plan-$name.mp4")")
        done
        kib=$(($(stat -c %s "$work/$plan-$name.mp4") / 1024))
        ssim=$(ffmpeg -hide_banner -nostats -i "$work/$plan-$name.mp4" -f rawvideo -pix_fmt yuv420p \
            -video_size "$size" -framerate 30 -i "$work/$plan.yuv" -lavfi "[0:v][1:v]ssim" -f null - 2>&1 |
            sed -n 's/.*All:\([0-9.]*\).*/\1/p' | tail -1)
        printf '%-16s %-7s %8s %9s %8s\n' "$name" "$plan" "$(median "${walls[@]}")" "$kib" "$ssim"
    done
done
