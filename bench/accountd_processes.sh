#!/usr/bin/env bash
# 1, 2 and 4 corvena-accountd processes over one throwaway PostgreSQL cluster, with the product's
# argon2id cost: 100 clients spread over the processes read their account (`me`), then sign in,
# and the figures per process count are answers per second, p50 and p99. Everything runs on
# 127.0.0.1 and stops by itself (SECONDS per measurement, at most 60).
#   bench/accountd_processes.sh BUILD_DIR [SECONDS]
# On a shared machine, pin the parts to cores of their own (taskset lists, e.g. 0-7):
#   SERVER_CPUS  the servers' cores; with CORES_EACH=K each process gets K of them to itself
#                (process i the i-th K), so 4 processes have 4 times the cores of one, as 4
#                machines behind a balancer would
#   PG_CPUS      PostgreSQL's cores          CLIENT_CPUS  the load client's cores
#   REPEAT       runs of each figure (1)     COUNTS       process counts ("1 2 4")
# Each `me` run also prints the CPU the servers, PostgreSQL and the client used, in cores.
set -euo pipefail

BUILD="${1:?usage: accountd_processes.sh BUILD_DIR [SECONDS]}"
SECONDS_EACH="${2:-10}"
ACCOUNTD="$BUILD/src/server/corvena-accountd"
LOAD="$BUILD/bench/bench_accountd_me"
PGBIN="$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)"
WORK="$(mktemp -d)"
PASSWORD="quiet-otter-42"
declare -a SERVERS=()
REPEAT="${REPEAT:-1}"

# "0-3,8" -> "0 1 2 3 8"
expand_cpus() {
    local part out=""
    IFS=',' read -ra parts <<<"$1"
    for part in "${parts[@]}"; do
        if [[ $part == *-* ]]; then out+=" $(seq -s ' ' "${part%-*}" "${part#*-}")"; else out+=" $part"; fi
    done
    echo $out
}
read -ra SERVER_CORES <<<"$(expand_cpus "${SERVER_CPUS:-}")"
# The cores of server process $1 out of $2.
server_cpus() {
    if [ ${#SERVER_CORES[@]} -eq 0 ]; then return; fi
    local each=${CORES_EACH:-0}
    if [ "$each" -le 0 ]; then IFS=','; echo "${SERVER_CORES[*]}"; unset IFS; return; fi
    if [ $(($2 * each)) -gt ${#SERVER_CORES[@]} ]; then
        echo "SERVER_CPUS has ${#SERVER_CORES[@]} cores: too few for $2 x $each" >&2
        exit 2
    fi
    local slice=("${SERVER_CORES[@]:$(($1 * each)):$each}")
    IFS=','; echo "${slice[*]}"; unset IFS
}
# CPU seconds (user + system) of the given processes and of PostgreSQL's, as "SERVERS PG".
cpu_seconds() {
    python3 - "$WORK/pg/postmaster.pid" "$@" <<'PY'
import os, sys
tick = os.sysconf("SC_CLK_TCK")
def stat(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()
    except OSError:
        return None
def ticks(pid):
    fields = stat(pid)
    return int(fields[11]) + int(fields[12]) if fields else 0
with open(sys.argv[1]) as f:
    postmaster = f.readline().strip()
pg = [postmaster] + [p for p in os.listdir("/proc") if p.isdigit() and (stat(p) or [0, 0])[1] == postmaster]
print(sum(ticks(p) for p in sys.argv[2:]) / tick, sum(ticks(p) for p in pg) / tick)
PY
}

as_cluster_user() {
    # PostgreSQL refuses root: the cluster runs as "nobody" then.
    if [ "$(id -u)" -eq 0 ]; then runuser -u nobody -- "$@"; else "$@"; fi
}
pinned() { # pinned CPUS COMMAND... : runs COMMAND on CPUS, or anywhere when CPUS is empty
    local cpus=$1
    shift
    if [ -n "$cpus" ]; then taskset -c "$cpus" "$@"; else "$@"; fi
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
PG_PIN=()
[ -n "${PG_CPUS:-}" ] && PG_PIN=(taskset -c "$PG_CPUS")
as_cluster_user "${PG_PIN[@]}" "$PGBIN/pg_ctl" -D "$WORK/pg" -w -l "$WORK/pg.log" \
    -o "-p $PGPORT -k $WORK -c listen_addresses=127.0.0.1" start >/dev/null
as_cluster_user "$PGBIN/createdb" -h 127.0.0.1 -p "$PGPORT" -U corvena accounts
DATABASE="postgresql://corvena@127.0.0.1:$PGPORT/accounts"

# Starts N servers; their ports in PORTS (comma-separated).
start_servers() {
    local n=$1 i
    PORTS=""
    for ((i = 0; i < n; i++)); do
        local cpus pin=()
        cpus=$(server_cpus "$i" "$n")
        [ -n "$cpus" ] && pin=(taskset -c "$cpus")
        # taskset execs the server, so $! is the server's own id.
        "${pin[@]}" "$ACCOUNTD" --listen 127.0.0.1:0 --database "$DATABASE" --outbox "$WORK/outbox" \
            --trust-proxy 127.0.0.1 >/dev/null 2>"$WORK/server$i.log" &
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

echo "cores: $(nproc); servers on ${SERVER_CPUS:-any} (${CORES_EACH:-all} each), PostgreSQL on" \
    "${PG_CPUS:-any}, client on ${CLIENT_CPUS:-any}"
echo "token: ${TOKEN:0:8}…"
for n in ${COUNTS:-1 2 4}; do
    start_servers "$n"
    echo "== $n process(es); load average: $(cut -d' ' -f1-3 /proc/loadavg)"
    for ((run = 1; run <= REPEAT; run++)); do
        read -r server_before pg_before <<<"$(cpu_seconds "${SERVERS[@]}")"
        started=$(date +%s.%N)
        pinned "${CLIENT_CPUS:-}" "$LOAD" "$PORTS" "$TOKEN" 100 "$SECONDS_EACH"
        read -r server_after pg_after <<<"$(cpu_seconds "${SERVERS[@]}")"
        python3 -c "import sys; a = [float(x) for x in sys.argv[1:]]; t = a[5] - a[4]; \
print(f'  servers CPU: {(a[1] - a[0]) / t:.2f} cores, PostgreSQL CPU: {(a[3] - a[2]) / t:.2f} cores')" \
            "$server_before" "$server_after" "$pg_before" "$pg_after" "$started" "$(date +%s.%N)"
    done
    for ((run = 1; run <= REPEAT; run++)); do
        pinned "${CLIENT_CPUS:-}" "$LOAD" --login "$PORTS" user "$PASSWORD" 100 "$SECONDS_EACH"
    done
    echo "  PostgreSQL connections: $(as_cluster_user "$PGBIN/psql" -h 127.0.0.1 -p "$PGPORT" \
        -U corvena -d accounts -Atc "SELECT count(*) FROM pg_stat_activity WHERE datname = 'accounts'")"
    stop_servers
done
