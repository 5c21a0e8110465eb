#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# kalvo-db manager names a group's managers: add and remove take effect and are in the audit log
# under the tool's name; naming one twice or removing one who is not changes nothing and says so;
# unknown users and groups and bad usage are refused. A database made before managers existed gets
# the table at the first such command. On a new SQLite file, and on PostgreSQL in a schema of its
# own when KALVO_PG_DSN names a server. Usage: kalvo-db-manager.sh PATH-TO-KALVO-DB
set -euo pipefail
tool=$1
dir=$(mktemp -d)
pg_schema=kalvo_manager_$$
cleanup() {
  rm -rf "$dir"
  [ -z "${KALVO_PG_DSN:-}" ] || psql "$KALVO_PG_DSN" -qc "DROP SCHEMA IF EXISTS $pg_schema CASCADE" >/dev/null 2>&1 || true
}
trap cleanup EXIT
fail() { echo "manager ($where): $1"; [ -z "${2:-}" ] || cat "$2"; exit 1; }

# expect STATUS OUTPUT COMMAND...: the command ends with STATUS and prints OUTPUT (standard output,
# or standard error for a failure).
expect() {
  local want=$1 message=$2 rc=0
  shift 2
  "$@" >"$dir/out" 2>"$dir/err" || rc=$?
  [ "$rc" = "$want" ] || fail "'$*' ended with $rc, not $want" "$dir/err"
  [ -z "$message" ] || grep -qxF -- "$message" "$dir/out" "$dir/err" -h || fail "'$*' did not say: $message" "$dir/err"
}
managers() { "$tool" sql "${db[@]}" --sql "SELECT group_name || ':' || user_name FROM group_managers ORDER BY 1"; }

check() {
  where=$1
  db=("$2" "$3")
  KALVO_ADMIN_PASSWORD='a long admin password' "$tool" init "${db[@]}" >/dev/null
  # As a database from before managers: without the table.
  "$tool" sql "${db[@]}" --sql "DROP TABLE group_managers" >/dev/null
  expect 0 "'admin' now manages the group 'Administrators'." "$tool" manager add "${db[@]}" Administrators admin
  [ "$(managers)" = "Administrators:admin" ] || fail "the manager is not stored: $(managers)"
  expect 0 "'admin' already manages the group 'Administrators'." "$tool" manager add "${db[@]}" Administrators admin
  expect 1 'kalvo-db: The user "nobody" does not exist.' "$tool" manager add "${db[@]}" Administrators nobody
  expect 1 'kalvo-db: The group "Nowhere" does not exist.' "$tool" manager add "${db[@]}" Nowhere admin
  expect 2 "" "$tool" manager add "${db[@]}" Administrators
  expect 2 "" "$tool" manager promote "${db[@]}" Administrators admin
  expect 0 "'admin' no longer manages the group 'Administrators'." "$tool" manager remove "${db[@]}" Administrators admin
  expect 0 "'admin' does not manage the group 'Administrators'." "$tool" manager remove "${db[@]}" Administrators admin
  [ -z "$(managers)" ] || fail "the manager is still stored: $(managers)"
  log=$("$tool" audit "${db[@]}")
  grep -q '  kalvo-db  manager added  Administrators  {"user":"admin"}' <<<"$log" || fail "no 'manager added' row: $log"
  grep -q '  kalvo-db  manager removed  Administrators  {"user":"admin"}' <<<"$log" || fail "no 'manager removed' row: $log"
  [ "$(grep -c '  manager ' <<<"$log")" = 2 ] || fail "a refused command left a row: $log"
  "$tool" audit "${db[@]}" --verify >/dev/null || fail "the audit chain does not verify"

  # import --as alice: the core judges each row as alice's own change; one refused row refuses all.
  "$tool" sql "${db[@]}" --sql "INSERT INTO users (user_name, enabled) VALUES ('alice', TRUE), ('bob', TRUE)" >/dev/null
  "$tool" sql "${db[@]}" --sql "INSERT INTO usergroups (group_name) VALUES ('Sales'), ('Support')" >/dev/null
  "$tool" manager add "${db[@]}" Sales alice >/dev/null
  mkdir -p "$dir/ok" "$dir/bad"
  printf '"user_name","group_name"\n"bob","Sales"\n' >"$dir/ok/memberships.csv"
  printf '"user_name","group_name"\n"bob","Support"\n"alice","Sales"\n' >"$dir/bad/memberships.csv"
  expect 1 'memberships.csv row 2: refused "bob / Support" (You do not manage the group "Support".)' \
    "$tool" import "${db[@]}" "$dir/bad" --as alice
  grep -qxF 'memberships.csv row 3: refused "alice / Sales" (You can'"'"'t change your own memberships.)' "$dir/out" ||
    fail "her own membership is not refused" "$dir/out"
  [ "$("$tool" sql "${db[@]}" --sql "SELECT count(*) FROM group_members WHERE user_name = 'bob'")" = 0 ] ||
    fail "a refused import changed something"
  expect 0 'memberships.csv row 2: added "bob / Sales"' "$tool" import "${db[@]}" "$dir/ok" --as alice
  "$tool" audit "${db[@]}" | grep -q '  alice (import [0-9a-f]*)  member added  Sales  {"user":"bob"}' ||
    fail "the import is not in the audit log under alice"
  expect 1 'kalvo-db: The user "nobody" does not exist.' "$tool" import "${db[@]}" "$dir/ok" --as nobody
  echo "kalvo-db manager ($where): ok"
}

check SQLite --db "$dir/managers.db"
if [ -n "${KALVO_PG_DSN:-}" ]; then
  psql "$KALVO_PG_DSN" -qc "CREATE SCHEMA $pg_schema" >/dev/null
  check PostgreSQL --pg "$KALVO_PG_DSN options='-c search_path=$pg_schema'"
fi
