#!/usr/bin/env bash
# Throughput of 1, 2 and 3 `corvena serve` workers sharing one queue on PostgreSQL, each worker
# pinned to cores of its own (taskset), PostgreSQL on another. Each round submits JOBS jobs of
# one 2 s native scene (16:9, no captions) to a fresh database, round robin over the workers
# (each with a media folder of its own, as on machines of their own),
# and times the first submission to the last job done. The figures are seconds, videos a minute
# and the speed-up over one worker; goal at three: ≥ 2.5 × one. The machine's load is printed
# before each round: on a shared machine the other work changes the figures. A throwaway
# cluster in a temporary folder, loopback only; stops by itself.
#   bench/serve_workers.sh BUILD_DIR [JOBS] [CORES_EACH] [FIRST_PORT]
set -euo pipefail

BUILD="${1:?usage: serve_workers.sh BUILD_DIR [JOBS] [CORES_EACH] [FIRST_PORT]}"
JOBS="${2:-24}"
CORES_EACH="${3:-2}"
FIRST_PORT="${4:-18880}"
PG_PORT=$((FIRST_PORT + 9))
CLI="$(realpath "$BUILD/src/cli/corvena")"
PG_BIN="$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)"
WORK="$(mktemp -d)"
PLAN='{"plan": [{"headline": "Throughput", "seconds": 2}], "runtime": "native", "captions": []}'
PIDS=()

export XDG_CONFIG_HOME="$WORK/config" XDG_DATA_HOME="$WORK/data" TMPDIR="$WORK/tmp"
mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$TMPDIR" "$WORK/pg"

# PostgreSQL refuses to run as root.
as_owner() {
    if [[ "$(id -u)" == 0 ]]; then setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; else "$@"; fi
}

finish() {
    for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$WORK"
}
trap finish EXIT

if [[ "$(id -u)" == 0 ]]; then chmod o+x "$WORK"; chown nobody "$WORK/pg"; fi
as_owner "$PG_BIN/initdb" -D "$WORK/pg/data" -U corvena -A trust --no-sync --no-instructions >/dev/null
# PostgreSQL on the last core; the workers from the first.
as_owner taskset -c "$(($(nproc) - 1))" "$PG_BIN/postgres" -D "$WORK/pg/data" -p "$PG_PORT" \
    -k "$WORK/pg" -c listen_addresses=127.0.0.1 -c fsync=off >"$WORK/pg.log" 2>&1 &
PIDS+=($!)
for _ in $(seq 100); do
    as_owner "$PG_BIN/psql" -h 127.0.0.1 -p "$PG_PORT" -U corvena -d postgres -qc 'SELECT 1' \
        >/dev/null 2>&1 && break
    sleep 0.1
done
TOKEN="$("$CLI" serve --print-token)"

done_count() {
    curl -s -H "Authorization: Bearer $TOKEN" "http://127.0.0.1:$1/v1/videos?limit=100" |
        python3 -c 'import json,sys; print(sum(v["state"] == "done" for v in json.load(sys.stdin)["videos"]))'
}

ONE=""
for WORKERS in 1 2 3; do
    DB="round_$WORKERS"
    as_owner "$PG_BIN/psql" -h 127.0.0.1 -p "$PG_PORT" -U corvena -d postgres -qc "CREATE DATABASE $DB"
    ROUND=()
    for i in $(seq 0 $((WORKERS - 1))); do
        FIRST=$((i * CORES_EACH))
        # A media folder of its own, as on a machine of its own: renders of one machine user
        # take turns on that folder's lock.
        mkdir -p "$WORK/tmp_$i"
        TMPDIR="$WORK/tmp_$i" taskset -c "$FIRST-$((FIRST + CORES_EACH - 1))" "$CLI" serve --port $((FIRST_PORT + i)) \
            --database "postgresql://corvena@127.0.0.1:$PG_PORT/$DB" \
            --results "$WORK/results" 2>"$WORK/serve_$i.log" &
        ROUND+=($!)
        PIDS+=($!)
    done
    for i in $(seq 0 $((WORKERS - 1))); do
        for _ in $(seq 100); do
            grep -q "listening on" "$WORK/serve_$i.log" && break
            sleep 0.1
        done
    done
    echo "load before $WORKERS worker(s): $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
    START=$(date +%s.%N)
    for j in $(seq 0 $((JOBS - 1))); do
        curl -s -o /dev/null -H "Authorization: Bearer $TOKEN" -H 'Content-Type: application/json' \
            -d "$PLAN" "http://127.0.0.1:$((FIRST_PORT + j % WORKERS))/v1/videos"
    done
    until [[ "$(done_count "$FIRST_PORT")" -ge "$JOBS" ]]; do sleep 0.2; done
    END=$(date +%s.%N)
    SECONDS_TAKEN=$(echo "$END - $START" | bc -l)
    [[ -z "$ONE" ]] && ONE=$SECONDS_TAKEN
    printf '%d worker(s), %d cores each: %d videos in %.1f s, %.1f a minute, %.2f x one\n' \
        "$WORKERS" "$CORES_EACH" "$JOBS" "$SECONDS_TAKEN" \
        "$(echo "$JOBS * 60 / $SECONDS_TAKEN" | bc -l)" "$(echo "$ONE / $SECONDS_TAKEN" | bc -l)"
    for pid in "${ROUND[@]}"; do kill "$pid"; wait "$pid" 2>/dev/null || true; done
done
