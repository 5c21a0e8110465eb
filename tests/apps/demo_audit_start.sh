#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# kalvo-demo checks the audit log's chain at start: it says so when the chain holds, refuses to
# serve (exit 1, naming the first bad row) when a row was changed behind the triggers' back, and
# serves with a warning under --accept-broken-audit-log. Usage: demo_audit_start.sh PATH-TO-KALVO-DEMO
set -euo pipefail
demo=$1
dir=$(mktemp -d)
pid=""
cleanup() {
  [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
  [ -z "$pid" ] || wait "$pid" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
fail() { echo "$1"; cat "$dir/out" "$dir/err" 2>/dev/null; exit 1; }
# Starts the demo in the background and waits for its "Listening" line (or its end).
serve() {
  "$demo" --db "$dir/demo.db" --port 0 "$@" >"$dir/out" 2>"$dir/err" &
  pid=$!
  for _ in $(seq 100); do
    grep -q "^Listening on " "$dir/out" && return 0
    kill -0 "$pid" 2>/dev/null || return 1
    sleep 0.1
  done
  return 1
}
stop() { kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""; }

export KALVO_ADMIN_PASSWORD='a long test password'
serve || fail "the demo did not start"
grep -q "^Audit log: The audit log's chain holds (" "$dir/out" || fail "no verdict at start"
stop
sqlite3 "$dir/demo.db" "DROP TRIGGER audit_log_refuse_update; UPDATE audit_log SET actor = 'mallory' WHERE id = 5;"
status=0
"$demo" --db "$dir/demo.db" --port 0 >"$dir/out" 2>"$dir/err" || status=$?
[ "$status" = 1 ] || fail "a broken chain started the server (exit $status)"
grep -q "^kalvo-demo: the audit log was tampered with: Row 5 does not follow the chain" "$dir/err" ||
  fail "the refusal does not name row 5"
serve --accept-broken-audit-log || fail "--accept-broken-audit-log did not serve"
grep -q "^kalvo-demo: WARNING: the audit log was tampered with: Row 5 " "$dir/err" || fail "no warning"
stop
echo "kalvo-demo audit check at start: ok"
