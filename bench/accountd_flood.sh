#!/usr/bin/env bash
# `me` while a flood of sign-ins runs: one corvena-accountd (SQLite, the product's argon2id cost,
# trusting 127.0.0.1's X-Forwarded-For) gets 20 clients signing in with unknown e-mails from 20
# addresses (about 3,000 sign-ins: 150 each before the per-address limit answers 429), and one
# more client reads its account (`me`) from another address meanwhile. The figures are the `me`
# p50 and p99 and the sign-ins' statuses. Goal: `me` p99 ≤ 50 ms. Loopback only; stops by itself.
#   bench/accountd_flood.sh BUILD_DIR [SECONDS] [PORT]
set -euo pipefail

BUILD="${1:?usage: accountd_flood.sh BUILD_DIR [SECONDS] [PORT]}"
SECONDS_EACH="${2:-20}"
PORT="${3:-18971}"
ACCOUNTD="$BUILD/src/server/corvena-accountd"
LOAD="$BUILD/bench/bench_accountd_me"
WORK="$(mktemp -d)"
PASSWORD="quiet-otter-42"
SERVER=""

finish() {
    [[ -n "$SERVER" ]] && kill "$SERVER" 2>/dev/null && wait "$SERVER" 2>/dev/null
    rm -rf "$WORK"
}
trap finish EXIT

"$ACCOUNTD" --listen "127.0.0.1:$PORT" --database "$WORK/a.sqlite" --outbox "$WORK/outbox" \
    --trust-proxy 127.0.0.1 ${ACCOUNTD_ARGS:-} 2>"$WORK/server.log" &
SERVER=$!
for _ in $(seq 100); do
    grep -q "listening on" "$WORK/server.log" && break
    sleep 0.1
done
TOKEN="$(curl -s -H 'Content-Type: application/json' -H 'X-Forwarded-For: 10.9.9.9' \
    -d "{\"email\":\"reader@example.com\",\"password\":\"$PASSWORD\"}" \
    "http://127.0.0.1:$PORT/auth/register" | python3 -c 'import json,sys; print(json.load(sys.stdin)["token"])')"

"$LOAD" --login "$PORT" "flood" "$PASSWORD" 20 "$SECONDS_EACH" >"$WORK/flood.txt" &
FLOOD=$!
sleep 1
"$LOAD" "$PORT" "$TOKEN" 1 "$((SECONDS_EACH - 2))"
wait "$FLOOD"
cat "$WORK/flood.txt"
