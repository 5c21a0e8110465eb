#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# pg-grant-load.sh CONNINFO [SESSIONS] [GRANTS] [DEMO BINARY]: the grant load of grant-load.sh on
# one demo server over PostgreSQL: the database CONNINFO names (for instance the large model,
# loaded with `kalvo-db init` and `kalvo-db import`) gets the load users loadNN and the permissions
# "Load Permission NN" (their earlier grants are taken back first), the demo (this build's, or
# DEMO BINARY, e.g. another build's for a before/after comparison) serves it on a port of its own,
# scripts/cluster-load.mjs drives SESSIONS sessions (default 64) each granting at most GRANTS
# permissions (default 20) within 120 s, and every grant the page reported saved is looked up in
# the database. The administrator's password is $KALVO_ADMIN_PASSWORD. Needs Node and psql.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd -P)
dsn=${1:?usage: pg-grant-load.sh CONNINFO [SESSIONS] [GRANTS] [DEMO BINARY]}
sessions=${2:-64}
grants=${3:-20}
demo=${4:-$root/build/apps/demo/kalvo-demo}
: "${KALVO_ADMIN_PASSWORD:?set KALVO_ADMIN_PASSWORD}"
work=$(mktemp -d /tmp/kalvo-pg-grant-load.XXXXXX)
pid=""
cleanup() {
  [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
  [ -z "$pid" ] || wait "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
# Through psql, naming the actor the audit triggers record (kalvo-db sql runs no function calls).
sql() {
  psql "$dsn" -q -v ON_ERROR_STOP=1 -c "SELECT set_config('kalvo.actor', 'grant-load', false)" \
    -c "$1" >/dev/null
}
sql "DELETE FROM user_permissions WHERE user_name LIKE 'load%'"
sql "INSERT INTO users (user_name, full_name, enabled) SELECT 'load' || lpad(i::text, 2, '0'),
  'Load user ' || i, true FROM generate_series(1, $sessions) i ON CONFLICT DO NOTHING"
sql "INSERT INTO permissions (permission_name) SELECT 'Load Permission ' || lpad(i::text, 2, '0')
  FROM generate_series(1, $grants) i ON CONFLICT DO NOTHING"
# All sessions are the one administrator's, over more connections than a browser opens.
"$demo" --pg "$dsn" --port 0 --max-connections-per-address 256 --max-sessions-per-account 256 >"$work/server.log" 2>&1 &
pid=$!
port=""
for _ in $(seq 1 100); do
  line=$(grep -m1 '^Listening on ' "$work/server.log" 2>/dev/null || true)
  if [ -n "$line" ]; then
    port=${line#Listening on http://127.0.0.1:}
    port=${port%/}
    break
  fi
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$port" ] || { echo "pg-grant-load: the server did not start:" >&2; cat "$work/server.log" >&2; exit 1; }
status=0
timeout 300 node "$root/scripts/cluster-load.mjs" --url "http://127.0.0.1:$port/" \
  --password "$KALVO_ADMIN_PASSWORD" --sessions "$sessions" --grants "$grants" --seconds 120 \
  --connections "${CONNECTIONS:-48}" --record "$work/saved.tsv" --server-pid "$pid" \
  --goal-rate 1000 --goal-p99 150 || status=1
psql "$dsn" -At -F $'\t' -c \
  "SELECT user_name, permission_name FROM user_permissions WHERE user_name LIKE 'load%'" |
  sort >"$work/stored.tsv"
sort "$work/saved.tsv" >"$work/reported.tsv"
missing=$(comm -23 "$work/reported.tsv" "$work/stored.tsv" | wc -l)
extra=$(comm -13 "$work/reported.tsv" "$work/stored.tsv" | wc -l)
echo "grants reported saved $(wc -l <"$work/reported.tsv"), stored $(wc -l <"$work/stored.tsv"):" \
  "missing $missing, not reported $extra"
[ "$missing" -eq 0 ] && [ "$extra" -eq 0 ] || status=1
exit $status
