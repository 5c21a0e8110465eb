#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# kalvo-db totp: enroll prints an otpauth:// URI whose secret oathtool turns into the codes an app
# shows, sealed in the database (the secret is not in the file) with the key next to an SQLite
# database or from KALVO_SECOND_FACTOR_KEY (PostgreSQL: nothing is done without it); reset removes
# it once and is recorded with enroll in the audit log; a weak password is refused by set-password
# with pwquality's reason. Usage: kalvo-db-totp.sh PATH-TO-KALVO-DB
set -euo pipefail
tool=$1
dir=$(mktemp -d)
pg_schema=kalvo_totp_$$
cleanup() {
  rm -rf "$dir"
  [ -z "${KALVO_PG_DSN:-}" ] || psql "$KALVO_PG_DSN" -qc "DROP SCHEMA IF EXISTS $pg_schema CASCADE" >/dev/null 2>&1 || true
}
trap cleanup EXIT
fail() { echo "totp ($where): $1"; [ -z "${2:-}" ] || cat "$2"; exit 1; }

check() {
  where=$1
  db=("$2" "$3")
  KALVO_ADMIN_PASSWORD='a long test password' "$tool" init "${db[@]}" >/dev/null
  uri=$("$tool" totp enroll "${db[@]}" admin)
  [[ "$uri" =~ ^otpauth://totp/Kalvo%20IW%20Security:admin\?secret=([A-Z2-7]{32})\&issuer=Kalvo%20IW%20Security\&algorithm=SHA1\&digits=6\&period=30$ ]] ||
    fail "not an otpauth URI: $uri"
  secret=${BASH_REMATCH[1]}
  [[ "$(oathtool --totp -b "$secret")" =~ ^[0-9]{6}$ ]] || fail "oathtool made no code of $secret"
  second=$("$tool" totp enroll "${db[@]}" admin)
  [ "$second" != "$uri" ] || fail "a second enrolment kept the secret"
  [ "$("$tool" totp reset "${db[@]}" admin)" = "Reset the second factor of 'admin'; its sessions end." ] ||
    fail "reset did not say so"
  rc=0; "$tool" totp reset "${db[@]}" admin >/dev/null 2>"$dir/err" || rc=$?
  [ "$rc" = 1 ] && grep -qxF "kalvo-db: The user 'admin' has no second factor." "$dir/err" ||
    fail "a second reset: $rc" "$dir/err"
  rc=0; "$tool" totp enroll "${db[@]}" nobody >/dev/null 2>"$dir/err" || rc=$?
  [ "$rc" = 1 ] && grep -qxF "kalvo-db: The user nobody does not exist." "$dir/err" ||
    fail "an unknown user: $rc" "$dir/err"
  rc=0; "$tool" totp enroll "${db[@]}" admin --key x >/dev/null 2>&1 || rc=$?
  [ "$rc" = 2 ] || fail "a key on the command line was taken ($rc)"
  "$tool" audit "${db[@]}" >"$dir/audit"
  [ "$(grep -c "kalvo-db  second factor enrolled  admin" "$dir/audit")" = 2 ] ||
    fail "the enrolments are not in the audit log" "$dir/audit"
  grep -q "kalvo-db  second factor reset  admin" "$dir/audit" || fail "the reset is not in the audit log" "$dir/audit"
  rc=0; echo "password1" | "$tool" set-password "${db[@]}" admin >/dev/null 2>"$dir/err" || rc=$?
  [ "$rc" = 1 ] &&
    grep -qxF "kalvo-db: The password fails the dictionary check - it is based on a dictionary word." "$dir/err" ||
    fail "a dictionary word as password: $rc" "$dir/err"
  echo "kalvo-db totp ($where): ok"
}

where=sqlite
check sqlite --db "$dir/a.db"
[ "$(stat -c %a "$dir/a.db.second-factor-key")" = 600 ] || fail "the key file is readable by others"
"$tool" totp enroll --db "$dir/a.db" admin >"$dir/uri"
grep -q "$(sed 's/.*secret=\([A-Z2-7]*\).*/\1/' "$dir/uri")" "$dir/a.db" && fail "the secret is in the database file"

if [ -n "${KALVO_PG_DSN:-}" ]; then
  psql "$KALVO_PG_DSN" -qc "CREATE SCHEMA $pg_schema" >/dev/null
  pg="$KALVO_PG_DSN options=-csearch_path=$pg_schema"
  where=postgresql
  KALVO_ADMIN_PASSWORD='a long test password' "$tool" init --pg "$pg" >/dev/null
  rc=0; "$tool" totp enroll --pg "$pg" admin >/dev/null 2>"$dir/err" || rc=$?
  [ "$rc" = 1 ] && grep -qxF "kalvo-db: No second factor key is set (KALVO_SECOND_FACTOR_KEY or KALVO_SECOND_FACTOR_KEY_FILE)." "$dir/err" ||
    fail "enrolled without a key: $rc" "$dir/err"
  psql "$KALVO_PG_DSN" -qc "SET client_min_messages = warning; DROP SCHEMA $pg_schema CASCADE; CREATE SCHEMA $pg_schema" >/dev/null
  KALVO_SECOND_FACTOR_KEY='the key of every server of this database' check postgresql --pg "$pg"
fi
