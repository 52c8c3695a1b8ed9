# Sourced by the render benchmarks: a private folder for the run, the environment in which
# `corvena make --sample` renders the sample plan without a model server, and the figures' helpers.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" TMPDIR="$work/tmp"
export OLLAMA_HOST=127.0.0.1:9 # nobody listens: the sample plan is rendered
mkdir -p "$TMPDIR"

# Wall seconds of one run of the command; its error output is shown when it fails.
wall() {
    local start=$EPOCHREALTIME
    "$@" >/dev/null 2>"$work/stderr" || { cat "$work/stderr" >&2; exit 1; }
    awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.2f", b - a }'
}

# The median of the numbers given as arguments.
median() {
    printf '%s\n' "$@" | sort -n | awk '{ r[NR] = $1 } END {
        print (NR % 2) ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2 }'
}
