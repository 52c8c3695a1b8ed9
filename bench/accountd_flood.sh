#!/usr/bin/env bash
# `me` while a flood of sign-ins runs: one corvena-accountd (SQLite, the product's argon2id cost,
# trusting 127.0.0.1's X-Forwarded-For) gets 20 clients signing in with unknown e-mails from 20
# addresses, 150 each (3,000 sign-ins, as many as the per-address limit lets through), and one
# more client reads its account (`me`) from another address until the flood ends. The figures are
# the `me` p50 and p99 and the sign-ins' statuses. Goal: `me` p99 ≤ 50 ms. Loopback only; stops
# by itself (at most SECONDS, 600 by default).
#   bench/accountd_flood.sh BUILD_DIR [SECONDS] [PORT]
# On a shared machine, pin the parts to cores of their own (taskset lists, e.g. 0-3):
#   SERVER_CPUS  the server's cores     CLIENT_CPUS  the load clients' cores
# ACCOUNTD_ARGS passes options to the server (say --hash-concurrency 4).
set -euo pipefail

BUILD="${1:?usage: accountd_flood.sh BUILD_DIR [SECONDS] [PORT]}"
SECONDS_AT_MOST="${2:-600}"
PORT="${3:-18971}"
ACCOUNTD="$BUILD/src/server/corvena-accountd"
LOAD="$BUILD/bench/bench_accountd_me"
WORK="$(mktemp -d)"
PASSWORD="quiet-otter-42"
SERVER=""
SERVER_PIN=()
CLIENT_PIN=()
[ -n "${SERVER_CPUS:-}" ] && SERVER_PIN=(taskset -c "$SERVER_CPUS")
[ -n "${CLIENT_CPUS:-}" ] && CLIENT_PIN=(taskset -c "$CLIENT_CPUS")

finish() {
    [[ -n "$SERVER" ]] && kill "$SERVER" 2>/dev/null && wait "$SERVER" 2>/dev/null
    rm -rf "$WORK"
}
trap finish EXIT

# taskset execs the server, so $! is the server's own id.
"${SERVER_PIN[@]}" "$ACCOUNTD" --listen "127.0.0.1:$PORT" --database "$WORK/a.sqlite" \
    --outbox "$WORK/outbox" --trust-proxy 127.0.0.1 ${ACCOUNTD_ARGS:-} \
    >/dev/null 2>"$WORK/server.log" &
SERVER=$!
for _ in $(seq 100); do
    grep -qs "listening on" "$WORK/server.log" && break
    sleep 0.1
done
TOKEN="$(curl -s -H 'Content-Type: application/json' -H 'X-Forwarded-For: 10.9.9.9' \
    -d "{\"email\":\"reader@example.com\",\"password\":\"$PASSWORD\"}" \
    "http://127.0.0.1:$PORT/auth/register" | python3 -c 'import json,sys; print(json.load(sys.stdin)["token"])')"

started=$(date +%s.%N)
"${CLIENT_PIN[@]}" "$LOAD" --each 150 --new-emails --login "$PORT" "flood" "$PASSWORD" 20 \
    "$SECONDS_AT_MOST" >"$WORK/flood.txt" &
FLOOD=$!
"${CLIENT_PIN[@]}" "$LOAD" --while "$FLOOD" "$PORT" "$TOKEN" 1 "$SECONDS_AT_MOST"
wait "$FLOOD"
cat "$WORK/flood.txt"
echo "flood: $(echo "$(date +%s.%N) - $started" | bc) s; server threads: $(ls /proc/$SERVER/task | wc -l)," \
    "CPUs allowed: $(taskset -cp "$SERVER" | cut -d: -f2)"
