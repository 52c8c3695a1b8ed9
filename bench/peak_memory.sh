# Sourced by the memory benchmarks, after sample_env.sh (it writes the command's error output to
# "$work/stderr").

# Runs the command and prints the summed resident memory (MiB) of it and its children at its
# peak, sampled every 0.1 s while it runs; its error output is shown when it fails.
peak_tree_mib() {
    "$@" >/dev/null 2>"$work/stderr" &
    local pid=$! peak=0 now
    while kill -0 "$pid" 2>/dev/null; do
        now=$(ps -o rss= --pid "$pid" --ppid "$pid" 2>/dev/null | awk '{ s += $1 } END { print s + 0 }')
        ((now > peak)) && peak=$now
        sleep 0.1
    done
    wait "$pid" || { cat "$work/stderr" >&2; exit 1; }
    echo $((peak / 1024))
}
