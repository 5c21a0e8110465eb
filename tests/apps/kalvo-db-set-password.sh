#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# kalvo-db set-password recovers an administrator whose password is forgotten: on a fresh SQLite
# database the new password signs in and the old one no longer does, from standard input and from
# --password-env; a password on the command line, an unknown user, a password the rules refuse and
# an unset variable change nothing; the change is in the audit log without the secret; a lock-out
# left by failed attempts is lifted. On a new SQLite file, and on PostgreSQL in a schema of its own
# when KALVO_PG_DSN names a server. Usage: kalvo-db-set-password.sh PATH-TO-KALVO-DB
set -euo pipefail
tool=$1
dir=$(mktemp -d)
pg_schema=kalvo_set_password_$$
cleanup() {
  rm -rf "$dir"
  [ -z "${KALVO_PG_DSN:-}" ] || psql "$KALVO_PG_DSN" -qc "DROP SCHEMA IF EXISTS $pg_schema CASCADE" >/dev/null 2>&1 || true
}
trap cleanup EXIT
fail() { echo "set-password ($where): $1"; [ -z "${2:-}" ] || cat "$2"; exit 1; }
signs_in() { echo "$2" | "$tool" login "${db[@]}" --user "$1" >/dev/null; }

# expect STATUS MESSAGE COMMAND...: the command ends with STATUS and says MESSAGE on standard error.
expect() {
  local want=$1 message=$2 rc=0
  shift 2
  "$@" >"$dir/out" 2>"$dir/err" || rc=$?
  [ "$rc" = "$want" ] || fail "'$*' ended with $rc, not $want" "$dir/err"
  [ -z "$message" ] || grep -qxF -- "$message" "$dir/err" || fail "'$*' did not say: $message" "$dir/err"
}

# check <where> <option> <target>: the whole story on one database.
check() {
  where=$1
  db=("$2" "$3")
  KALVO_ADMIN_PASSWORD='the forgotten password' "$tool" init "${db[@]}" >/dev/null

  echo 'a recovered password' | "$tool" set-password "${db[@]}" admin >"$dir/out"
  grep -qxF "Set the password of 'admin'." "$dir/out" || fail "no confirmation" "$dir/out"
  signs_in admin 'a recovered password' || fail "the new password does not sign in"
  signs_in admin 'the forgotten password' && fail "the old password still signs in"

  NEW_ADMIN_PASSWORD='from the environment' "$tool" set-password "${db[@]}" --password-env NEW_ADMIN_PASSWORD admin >/dev/null
  signs_in admin 'from the environment' || fail "--password-env does not set the password"

  # Refusals leave the password as it is.
  expect 2 "" "$tool" set-password "${db[@]}" admin --password 'on the command line'
  grep -q "no password on the command line" "$dir/err" || fail "--password is not explained" "$dir/err"
  expect 2 "" "$tool" set-password "${db[@]}" admin --password='on the command line'
  expect 2 "" "$tool" set-password "${db[@]}" admin bob
  expect 2 "" "$tool" set-password "${db[@]}"
  expect 1 "kalvo-db: The user 'nobody' does not exist." \
    bash -c 'echo "a long enough one" | "$0" set-password "$1" "$2" nobody' "$tool" "${db[@]}"
  expect 1 "kalvo-db: The password must be at least 8 characters long." \
    bash -c 'echo "short" | "$0" set-password "$1" "$2" admin' "$tool" "${db[@]}"
  expect 1 "kalvo-db: No password on standard input." \
    bash -c '"$0" set-password "$1" "$2" admin </dev/null' "$tool" "${db[@]}"
  expect 1 "kalvo-db: The environment variable UNSET_KALVO_VARIABLE is not set." \
    env -u UNSET_KALVO_VARIABLE "$tool" set-password "${db[@]}" --password-env UNSET_KALVO_VARIABLE admin
  expect 1 "kalvo-db: The database holds no security schema." \
    bash -c 'echo "a long enough one" | "$0" set-password --db "$1" admin' "$tool" "$dir/empty.db"
  signs_in admin 'from the environment' || fail "a refused command changed the password"

  # The operator's changes are recorded under the tool's name, never with the secret.
  log=$("$tool" audit "${db[@]}")
  [ "$(grep -c '  kalvo-db  password changed  admin  ' <<<"$log")" = 2 ] || fail "the changes are not in the audit log: $log"
  grep -qi 'argon2\|recovered password\|from the environment\|forgotten password' <<<"$log" && fail "a secret in the audit log"

  # Failed attempts locked the account (as the demo's throttle records it): the new password lifts it.
  "$tool" sql "${db[@]}" --sql "INSERT INTO sign_in_throttle (throttle_key, kind, account, window_start,
    window_ms, failures, locked_until, locked_at, lock_failures, expires_at)
    VALUES ('test-lock', 'p', 'admin', 0, 900000, 10, 9999999999999, 0, 10, 9999999999999)" >/dev/null
  echo 'after the lock-out' | "$tool" set-password "${db[@]}" admin >"$dir/out"
  grep -qxF "Set the password of 'admin'; its sign-in lock-out is lifted." "$dir/out" || fail "the lock-out is not lifted" "$dir/out"
  [ "$("$tool" sql "${db[@]}" --sql "SELECT COUNT(*) FROM sign_in_throttle WHERE account = 'admin'")" = 0 ] ||
    fail "the lock-out row is still there"
  "$tool" audit "${db[@]}" | grep -q '  kalvo-db  lock-out cleared  admin  ' || fail "the lifted lock-out is not in the audit log"

  # --must-change: a password handed on, to be replaced at the next sign-in; recorded. Without the
  # option the flag goes again.
  flag() { "$tool" sql "${db[@]}" --sql "SELECT CASE WHEN must_change_password THEN 'yes' ELSE 'no' END FROM users WHERE user_name = 'admin'"; }
  [ "$(flag)" = no ] || fail "a new account is flagged"
  echo 'a handed-on password' | "$tool" set-password "${db[@]}" admin --must-change >"$dir/out"
  grep -qxF "Set the password of 'admin'; it must be changed at the next sign-in." "$dir/out" || fail "no confirmation of --must-change" "$dir/out"
  [ "$(flag)" = yes ] || fail "--must-change did not set the flag"
  "$tool" audit "${db[@]}" | grep -q '  kalvo-db  user edited  admin  .*must_change_password' || fail "the flag is not in the audit log"
  echo 'the password to keep' | "$tool" set-password "${db[@]}" admin >/dev/null
  [ "$(flag)" = no ] || fail "set-password without --must-change kept the flag"
  echo "kalvo-db set-password ($where): ok"
}

check SQLite --db "$dir/recover.db"
if [ -n "${KALVO_PG_DSN:-}" ]; then
  psql "$KALVO_PG_DSN" -qc "CREATE SCHEMA $pg_schema" >/dev/null
  check PostgreSQL --pg "$KALVO_PG_DSN options='-c search_path=$pg_schema'"
fi
