#!/usr/bin/env bash
# ./dev run stops the account server it started once the window closes. A copy of the dev
# script runs in a throwaway checkout whose build/dev holds the real corvena-accountd and, for
# the window, a stand-in that checks the server answers and exits; cmake is a no-op on PATH.
# Usage: test_dev_run.sh DEV_SCRIPT CORVENA_ACCOUNTD
set -euo pipefail
dev_script="$1"
accountd=$(realpath "$2")

work=$(mktemp -d)
# Whatever the outcome, stop what the script left behind (by the pids the window saw) and
# remove the checkout.
cleanup() {
    if [ -e "$work/saw" ]; then
        while read -r pid; do
            kill "$pid" 2>/dev/null || true
        done <"$work/saw"
    fi
    rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/repo/build/dev/src/server" "$work/repo/build/dev/src/app" "$work/bin" \
    "$work/data" "$work/config"
cp "$dev_script" "$work/repo/dev"
ln -s "$accountd" "$work/repo/build/dev/src/server/corvena-accountd"
printf '#!/bin/sh\nexit 0\n' >"$work/bin/cmake"
cat >"$work/repo/build/dev/src/app/corvena-studio" <<'APP'
#!/usr/bin/env bash
# The window: opened once the account server answers, then closed.
port="${CORVENA_ACCOUNT_URL##*:}"
(exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null || { echo "no account server" >&2; exit 3; }
# The dev script's other children: the account server.
pgrep -P "$PPID" | grep -vx "$$" >"$STUDIO_SAW" || true
exit 0
APP
chmod +x "$work/bin/cmake" "$work/repo/build/dev/src/app/corvena-studio"

# A free port of our own, so the test never meets a real ./dev run on 8787.
port=""
for _ in $(seq 1 50); do
    candidate=$((20000 + RANDOM % 30000))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then
        port="$candidate"
        break
    fi
done
[ -n "$port" ] || { echo "FAIL: no free port" >&2; exit 1; }

status=0
env -u CORVENA_ACCOUNT_URL PATH="$work/bin:$PATH" DISPLAY=:fake CORVENA_RUN_PORT="$port" \
    XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" STUDIO_SAW="$work/saw" \
    "$work/repo/dev" run >"$work/out" 2>"$work/err" || status=$?
cat "$work/err" >&2
if [ "$status" -ne 0 ]; then
    echo "FAIL: ./dev run exited $status" >&2
    exit 1
fi
[ -e "$work/saw" ] || { echo "FAIL: the window never ran" >&2; exit 1; }
if grep -q "unbound variable" "$work/err"; then
    echo "FAIL: the exit trap failed" >&2
    exit 1
fi
# The server is gone and its port free once ./dev run has returned.
for _ in $(seq 1 20); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then
        echo "PASS: the account server on port $port stopped with ./dev run"
        exit 0
    fi
    sleep 0.1
done
echo "FAIL: the account server still listens on 127.0.0.1:$port" >&2
exit 1
