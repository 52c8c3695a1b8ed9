#!/usr/bin/env bash
# 1, 2 and 4 corvena-accountd processes over one throwaway PostgreSQL cluster, with the product's
# argon2id cost: 100 clients spread over the processes read their account (`me`), then sign in,
# and the figures per process count are answers per second, p50 and p99. Everything runs on
# 127.0.0.1 and stops by itself (SECONDS per measurement, at most 60).
#   bench/accountd_processes.sh BUILD_DIR [SECONDS]
set -euo pipefail

BUILD="${1:?usage: accountd_processes.sh BUILD_DIR [SECONDS]}"
SECONDS_EACH="${2:-10}"
ACCOUNTD="$BUILD/src/server/corvena-accountd"
LOAD="$BUILD/bench/bench_accountd_me"
PGBIN="$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)"
WORK="$(mktemp -d)"
PASSWORD="quiet-otter-42"
declare -a SERVERS=()

as_cluster_user() {
    # PostgreSQL refuses root: the cluster runs as "nobody" then.
    if [ "$(id -u)" -eq 0 ]; then runuser -u nobody -- "$@"; else "$@"; fi
}

stop_servers() {
    local pid
    for pid in "${SERVERS[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${SERVERS[@]}"; do wait "$pid" 2>/dev/null || true; done
    SERVERS=()
}

cleanup() {
    stop_servers
    as_cluster_user "$PGBIN/pg_ctl" -D "$WORK/pg" -m immediate stop >/dev/null 2>&1 || true
    rm -rf "$WORK"
}
trap cleanup EXIT

[ "$(id -u)" -eq 0 ] && chown nobody "$WORK"
PGPORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
as_cluster_user "$PGBIN/initdb" -D "$WORK/pg" -U corvena -A trust -E UTF8 --no-sync >/dev/null
# PostgreSQL's default max_connections (100): four processes must fit in it with their pools.
as_cluster_user "$PGBIN/pg_ctl" -D "$WORK/pg" -w -l "$WORK/pg.log" \
    -o "-p $PGPORT -k $WORK -c listen_addresses=127.0.0.1" start >/dev/null
as_cluster_user "$PGBIN/createdb" -h 127.0.0.1 -p "$PGPORT" -U corvena accounts
DATABASE="postgresql://corvena@127.0.0.1:$PGPORT/accounts"

# Starts N servers; their ports in PORTS (comma-separated).
start_servers() {
    local n=$1 i
    PORTS=""
    for ((i = 0; i < n; i++)); do
        "$ACCOUNTD" --listen 127.0.0.1:0 --database "$DATABASE" --outbox "$WORK/outbox" \
            --trust-proxy 127.0.0.1 2>"$WORK/server$i.log" &
        SERVERS+=($!)
    done
    for ((i = 0; i < n; i++)); do
        local port=""
        for _ in $(seq 100); do
            port=$(sed -n 's/.*listening on 127.0.0.1:\([0-9]*\).*/\1/p' "$WORK/server$i.log")
            [ -n "$port" ] && break
            sleep 0.1
        done
        PORTS="${PORTS:+$PORTS,}$port"
    done
}

start_servers 1
echo "registering 100 accounts..." >&2
# Eight at a time, each from an address of its own (30 registrations per address and 5 minutes).
CURLS=()
for c in $(seq 0 99); do
    curl -s -o /dev/null -H 'Content-Type: application/json' -H "X-Forwarded-For: 10.1.$c.1" \
        -d "{\"email\":\"user$c@example.com\",\"password\":\"$PASSWORD\"}" \
        "http://127.0.0.1:$PORTS/auth/register" &
    CURLS+=($!)
    if (((c + 1) % 8 == 0)); then wait "${CURLS[@]}"; CURLS=(); fi
done
[ ${#CURLS[@]} -gt 0 ] && wait "${CURLS[@]}"
TOKEN=$(curl -s -H 'Content-Type: application/json' -H 'X-Forwarded-For: 10.2.0.1' \
    -d "{\"email\":\"user0@example.com\",\"password\":\"$PASSWORD\"}" \
    "http://127.0.0.1:$PORTS/auth/login" | sed 's/.*"token":"\([0-9a-f]*\)".*/\1/')
stop_servers

echo "cores: $(nproc), load average: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "token: ${TOKEN:0:8}…"
for n in ${COUNTS:-1 2 4}; do
    start_servers "$n"
    echo "== $n process(es)"
    "$LOAD" "$PORTS" "$TOKEN" 100 "$SECONDS_EACH"
    "$LOAD" --login "$PORTS" user "$PASSWORD" 100 "$SECONDS_EACH"
    echo "  PostgreSQL connections: $(as_cluster_user "$PGBIN/psql" -h 127.0.0.1 -p "$PGPORT" \
        -U corvena -d accounts -Atc "SELECT count(*) FROM pg_stat_activity WHERE datname = 'accounts'")"
    stop_servers
done
