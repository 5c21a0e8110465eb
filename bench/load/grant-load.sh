#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# grant-load.sh [SESSIONS] [GRANTS] [demo|large] [DEMO OPTION]...: the grant load on one demo server over SQLite,
# no proxy: SESSIONS signed-in sessions (default 64, at most 256) each granting at most GRANTS
# permissions (default 20, at most 99) over HTTP on loopback, within 120 s (scripts/cluster-load.mjs
# drives them, over at most CONNECTIONS shared keep-alive connections, default 48, below the
# server's 64 per address). Then every grant the page reported saved is looked up in the database,
# and the load users' stored grants must be exactly those. Prints the driver's figures (saved
# grants per second, failed sessions, latency percentiles) and the check's result; exits non-zero
# when a session failed or a grant is missing or extra. Needs the normal build (kalvo-demo,
# kalvo-db), Node and sqlite3.
# "large" adds the large model before the load users: 10,000 users, 1,000 groups, 500
# permissions, 50,000 user grants, 5,000 group grants and 30,000 memberships, spread as
# bench/admin/ModelData.cpp spreads them. Every session then holds an administration page (64
# sessions: about 2 GB in the server).
# Options after the model go to kalvo-demo (e.g. --db-pool 8).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd -P)
sessions=${1:-64}
grants=${2:-20}
model=${3:-demo}
connections=${CONNECTIONS:-48}
case "$model" in demo|large) ;; *) echo "grant-load: the model is demo or large" >&2; exit 2 ;; esac
shift $(($# < 3 ? $# : 3))
demo=$root/build/apps/demo/kalvo-demo
[ -x "$demo" ] && [ -x "$root/build/apps/kalvo-db/kalvo-db" ] || { echo "grant-load: build first (scripts/build.sh normal)" >&2; exit 2; }
work=$(mktemp -d /tmp/kalvo-grant-load.XXXXXX)
pid=""
cleanup() {
  [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
  [ -z "$pid" ] || wait "$pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export KALVO_ADMIN_PASSWORD=load-admin-password-$$
db=$work/load.db

"$demo" --db "$db" --port 0 "$@" >"$work/server.log" 2>&1 &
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
[ -n "$port" ] || { echo "grant-load: the server did not start:" >&2; cat "$work/server.log" >&2; exit 1; }

# The users and permissions the sessions grant: user loadNN gets "Load Permission 01".."GG".
# Through kalvo-db, whose connection names the actor the audit triggers record.
kdb=$root/build/apps/kalvo-db/kalvo-db
if [ "$model" = large ]; then
  # Six statements, one transaction each; the spreads are ModelData.cpp's.
  fill() { "$kdb" sql --db "$db" --as grant-load --sql "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL
    SELECT i + 1 FROM n WHERE i < $1 - 1) $2" >/dev/null; }
  fill 10000 "INSERT OR IGNORE INTO users (user_name, full_name, enabled) SELECT 'user' || i,
    'Full user' || i, 1 FROM n"
  fill 1000 "INSERT OR IGNORE INTO usergroups (group_name) SELECT 'group' || i FROM n"
  fill 500 "INSERT OR IGNORE INTO permissions (permission_name) SELECT 'perm' || i FROM n"
  fill 50000 "INSERT OR IGNORE INTO user_permissions (user_name, permission_name) SELECT
    'user' || (i % 10000), 'perm' || ((i / 10000 + i * 7) % 500) FROM n"
  fill 5000 "INSERT OR IGNORE INTO group_permissions (group_name, permission_name) SELECT
    'group' || (i % 1000), 'perm' || (i / 1000) FROM n"
  fill 30000 "INSERT OR IGNORE INTO group_members (user_name, group_name) SELECT
    'user' || (i % 10000), 'group' || ((i / 10000 + i * 13) % 1000) FROM n"
  echo "large model: $(sqlite3 "$db" "SELECT (SELECT count(*) FROM users) || ' users, ' ||
    (SELECT count(*) FROM user_permissions) || ' user grants, ' ||
    (SELECT count(*) FROM group_members) || ' memberships'")"
fi
"$kdb" sql --db "$db" --as grant-load --sql "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL
  SELECT i + 1 FROM n WHERE i < $sessions) INSERT OR IGNORE INTO users (user_name, full_name,
  enabled) SELECT 'load' || printf('%02d', i), 'Load user ' || i, 1 FROM n" >/dev/null
"$kdb" sql --db "$db" --as grant-load --sql "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL
  SELECT i + 1 FROM n WHERE i < $grants) INSERT OR IGNORE INTO permissions (permission_name)
  SELECT 'Load Permission ' || printf('%02d', i) FROM n" >/dev/null

status=0
timeout 300 node "$root/scripts/cluster-load.mjs" --url "http://127.0.0.1:$port/" \
  --password "$KALVO_ADMIN_PASSWORD" --sessions "$sessions" --grants "$grants" --seconds 120 \
  --connections "$connections" --accept-encoding "${ACCEPT_ENCODING:-gzip, deflate}" \
  --record "$work/saved.tsv" --server-pid "$pid" --goal-rate 1500 --goal-p99 100 || status=1

# Every grant reported saved is stored, and nothing else was granted to the load users.
sqlite3 -separator $'\t' "$db" \
  "SELECT user_name, permission_name FROM user_permissions WHERE user_name LIKE 'load%'" |
  sort >"$work/stored.tsv"
sort "$work/saved.tsv" >"$work/reported.tsv"
missing=$(comm -23 "$work/reported.tsv" "$work/stored.tsv" | wc -l)
extra=$(comm -13 "$work/reported.tsv" "$work/stored.tsv" | wc -l)
echo "grants reported saved $(wc -l <"$work/reported.tsv"), stored $(wc -l <"$work/stored.tsv"):" \
  "missing $missing, not reported $extra"
[ "$missing" -eq 0 ] && [ "$extra" -eq 0 ] || status=1
exit $status
