#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# kalvo-db grant, revoke and member: grants to a user and to a group and memberships, with and
# without an end time; a second grant moves the end time; malformed times, unknown names and the
# last administrator's grant are refused with nothing changed; every change is in the audit log
# under "kalvo-db". On a new SQLite file, and on PostgreSQL in a schema of its own when
# KALVO_PG_DSN names a server. Usage: kalvo-db-grants.sh PATH-TO-KALVO-DB
set -euo pipefail
tool=$1
dir=$(mktemp -d)
pg_schema=kalvo_grants_$$
cleanup() {
  rm -rf "$dir"
  [ -z "${KALVO_PG_DSN:-}" ] || psql "$KALVO_PG_DSN" -qc "DROP SCHEMA IF EXISTS $pg_schema CASCADE" >/dev/null 2>&1 || true
}
trap cleanup EXIT
fail() { echo "grants ($where): $1"; [ -z "${2:-}" ] || cat "$2"; exit 1; }

# expect STATUS TEXT COMMAND...: the command ends with STATUS and prints TEXT (a whole line) on
# standard output (status 0) or standard error.
expect() {
  local want=$1 text=$2 rc=0
  shift 2
  "$@" >"$dir/out" 2>"$dir/err" || rc=$?
  [ "$rc" = "$want" ] || fail "'$*' ended with $rc, not $want" "$dir/err"
  local where_to="$dir/err"
  [ "$want" != 0 ] || where_to="$dir/out"
  [ -z "$text" ] || grep -qxF -- "$text" "$where_to" || fail "'$*' did not say: $text" "$where_to"
}
# rows TABLE: its (owner|name|end) rows, sorted.
rows() {
  local a=$2
  "$tool" sql "${db[@]}" --sql "SELECT $a, coalesce(valid_until, '-') FROM $1 ORDER BY 1, 2" | sort
}

check() {
  where=$1
  db=("$2" "$3")
  KALVO_ADMIN_PASSWORD='an admin password' "$tool" init "${db[@]}" >/dev/null
  "$tool" sql "${db[@]}" --sql "INSERT INTO users (user_name, full_name, enabled) VALUES ('bob', 'Bob', TRUE)" >/dev/null
  "$tool" sql "${db[@]}" --sql "INSERT INTO usergroups (group_name) VALUES ('staff')" >/dev/null
  "$tool" sql "${db[@]}" --sql "INSERT INTO permissions (permission_name) VALUES ('Reports')" >/dev/null

  expect 0 "Granted 'Reports' to 'bob' until 2027-01-03T12:00:00Z." \
    "$tool" grant "${db[@]}" --user bob Reports --until 2027-01-03T12:00Z
  expect 0 "Granted 'Reports' to 'staff'." "$tool" grant "${db[@]}" --group staff Reports
  expect 0 "Added 'bob' to 'staff' until 2027-01-04T08:30:00Z." \
    "$tool" member add "${db[@]}" staff bob --until "2027-01-04 08:30"
  [ "$(rows user_permissions 'user_name, permission_name')" = 'bob|Reports|2027-01-03T12:00:00Z' ] \
    || fail "user grants" <(rows user_permissions 'user_name, permission_name')
  [ "$(rows group_members 'user_name, group_name')" = "$(printf 'admin|Administrators|-\nbob|staff|2027-01-04T08:30:00Z')" ] \
    || fail "memberships" <(rows group_members 'user_name, group_name')
  # Again: the end time moves, or goes.
  expect 0 "'bob' keeps 'Reports' until 2027-02-01T00:00:00Z." \
    "$tool" grant "${db[@]}" --user bob Reports --until 2027-02-01T00:00
  expect 0 "'bob' stays in 'staff' with no end time." "$tool" member add "${db[@]}" staff bob
  rows group_members 'user_name, group_name' | grep -qxF 'bob|staff|-' || fail "the end time stayed"

  # Refusals change nothing.
  before=$(rows user_permissions 'user_name, permission_name')
  expect 1 "kalvo-db: The end time 'tomorrow' is not a date and time (YYYY-MM-DDTHH:MM, UTC)." \
    "$tool" grant "${db[@]}" --user bob Reports --until tomorrow
  expect 1 "kalvo-db: The end time '2027-02-30T00:00' is not a date and time (YYYY-MM-DDTHH:MM, UTC)." \
    "$tool" member add "${db[@]}" staff bob --until 2027-02-30T00:00
  expect 1 "kalvo-db: The user 'nobody' does not exist." "$tool" grant "${db[@]}" --user nobody Reports
  expect 1 "kalvo-db: The permission 'Nothing' does not exist." "$tool" grant "${db[@]}" --user bob Nothing
  expect 1 "kalvo-db: The group 'none' does not exist." "$tool" member add "${db[@]}" none bob
  expect 1 "kalvo-db: 'bob' does not hold 'Security Administration'." \
    "$tool" revoke "${db[@]}" --user bob 'Security Administration'
  # admin administers through Administrators: taking that away, or giving the grant or the
  # membership an end time, would leave nobody holding it for good.
  last='kalvo-db: This would leave no enabled user holding the permission "Security Administration"; nothing was changed.'
  groups_before=$(rows group_permissions 'group_name, permission_name')
  members_before=$(rows group_members 'user_name, group_name')
  expect 1 "$last" "$tool" revoke "${db[@]}" --group Administrators 'Security Administration'
  expect 1 "$last" "$tool" grant "${db[@]}" --group Administrators 'Security Administration' --until 2030-01-01T00:00
  expect 1 "$last" "$tool" member add "${db[@]}" Administrators admin --until 2030-01-01T00:00
  expect 1 "$last" "$tool" member remove "${db[@]}" Administrators admin
  [ "$(rows user_permissions 'user_name, permission_name')" = "$before" ] || fail "a refusal changed the grants"
  [ "$(rows group_permissions 'group_name, permission_name')" = "$groups_before" ] || fail "a refusal changed the group grants"
  [ "$(rows group_members 'user_name, group_name')" = "$members_before" ] || fail "a refusal changed the memberships"
  expect 2 "" "$tool" grant "${db[@]}" --user bob --group staff Reports
  expect 2 "" "$tool" revoke "${db[@]}" --user bob Reports --until 2027-01-03T12:00
  expect 2 "" "$tool" member "${db[@]}" staff bob

  expect 0 "Revoked 'Reports' from 'bob'." "$tool" revoke "${db[@]}" --user bob Reports
  expect 0 "Removed 'bob' from 'staff'." "$tool" member remove "${db[@]}" staff bob
  "$tool" audit "${db[@]}" >"$dir/audit"
  for action in 'permission granted' 'grant changed' 'member added' 'membership changed' \
                'permission revoked' 'member removed'; do
    grep -F "kalvo-db" "$dir/audit" | grep -qF "$action" || fail "no '$action' row" "$dir/audit"
  done
}

check sqlite --db "$dir/grants.db"
if [ -n "${KALVO_PG_DSN:-}" ]; then
  psql "$KALVO_PG_DSN" -qc "CREATE SCHEMA $pg_schema" >/dev/null
  case "$KALVO_PG_DSN" in
    postgres*) pg="$KALVO_PG_DSN$([[ $KALVO_PG_DSN == *\?* ]] && echo '&' || echo '?')options=-csearch_path%3D$pg_schema" ;;
    *) pg="$KALVO_PG_DSN options='-c search_path=$pg_schema'" ;;
  esac
  check postgresql --pg "$pg"
fi
echo "grants: ok"
