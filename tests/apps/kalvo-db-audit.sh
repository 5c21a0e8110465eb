#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# kalvo-db audit on a fresh SQLite database: init and two sign-ins are in the log, in order, as
# text and as JSON, and --since filters; names tried at the sign-in are escaped; --verify holds on
# a fresh database and names the row after one deleted with the sqlite3 shell; kalvo-db sql
# refuses the audit log and triggers. Usage: kalvo-db-audit.sh PATH-TO-KALVO-DB
set -euo pipefail
tool=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
db=$dir/audit.db
KALVO_ADMIN_PASSWORD='a long test password' "$tool" init --db "$db" >/dev/null
echo 'a long test password' | "$tool" login --db "$db" --user admin >/dev/null
if echo 'not the password' | "$tool" login --db "$db" --user admin >/dev/null; then
  echo "a wrong password signed in"; exit 1
fi
text=$("$tool" audit --db "$db")
fail() { echo "$1"; echo "$text"; exit 1; }
[ "$(echo "$text" | head -1 | cut -d' ' -f3-5)" = "kalvo-db  user" ] || fail "first row is not the tool adding admin"
echo "$text" | grep -q '  admin  sign-in succeeded  admin  {}$' || fail "no successful sign-in"
echo "$text" | grep -q '  -  sign-in failed  admin  {"address":"(unknown)","failed":1,"minute":"' || fail "no failed sign-in"
echo "$text" | tail -1 | grep -q "  sign-in failed  admin  " || fail "not oldest first"
echo "$text" | grep -qi 'argon2\|a long test password' && fail "a secret in the log"
json=$("$tool" audit --db "$db" --json)
echo "$json" | grep -q '"action": "member added"' || fail "JSON lacks the membership"
echo "$json" | grep -q '"user": "admin"' || fail "JSON details are not objects"
[ "$("$tool" audit --db "$db" --since 2999-01-01)" = "" ] || fail "--since does not filter"
if "$tool" audit --db "$db" --since yesterday 2>"$dir/err"; then fail "a bad --since passed"; fi
grep -q "The time 'yesterday' is not a date and time" "$dir/err" || fail "no message for a bad --since"

# A name tried at the sign-in that would forge a line of its own, or turn the text around.
forged=$'x\n2027-01-01T00:00:00.000Z  admin  user removed  bob  {}'
echo 'whatever' | "$tool" login --db "$db" --user "$forged" >/dev/null || true
echo 'whatever' | "$tool" login --db "$db" --user $'rtl\xe2\x80\xaenimda' >/dev/null || true
text=$("$tool" audit --db "$db")
echo "$text" | grep -q '^2027-01-01T00:00:00.000Z' && fail "a sign-in name started a line of its own"
echo "$text" | grep -q $'\xe2\x80\xae' && fail "a direction override went out raw"
echo "$text" | grep -qF 'x\\n2027-01-01T00:00:00.000Z  admin  user removed' || fail "the forged name is not shown escaped"
echo "$text" | grep -qF 'rtl\u{202E}nimda' || fail "the override is not shown escaped"
"$tool" audit --db "$db" --json | grep -q $'\xe2\x80\xae' && fail "a direction override went out raw in JSON"

# The hash chain: it holds on the fresh database; a row deleted with the sqlite3 shell (its
# trigger dropped first) is named by the row after it.
verdict=$("$tool" audit --db "$db" --verify) || fail "a fresh database does not verify: $verdict"
echo "$verdict" | grep -q "^The audit log's chain holds (" || fail "no verdict: $verdict"
sqlite3 "$db" "DROP TRIGGER audit_log_refuse_delete; DELETE FROM audit_log WHERE id = 3;"
if verdict=$("$tool" audit --db "$db" --verify); then fail "a deleted row passed: $verdict"; fi
[ "$verdict" = "The audit log was tampered with: Row 4 does not follow the chain: it was changed, or a row before it was removed or added." ] ||
  fail "the verdict does not name row 4: $verdict"

# kalvo-db sql leaves the log and the triggers alone, and can't set the actor.
for stmt in "DELETE FROM audit_log" "DROP TRIGGER audit_users_insert" \
            "UPDATE AUDIT_CHAIN SET head_id = 1" "SELECT set_config('kalvo.actor', 'admin', false)" \
            $'SELECT 1; -- \'\nDROP TRIGGER audit_users_insert' "PRAGMA writable_schema = ON" \
            "SELECT 'a''b'; DO 'BEGIN NULL; END'"; do
  if "$tool" sql --db "$db" --sql "$stmt" >/dev/null 2>"$dir/err"; then fail "kalvo-db sql ran: $stmt"; fi
  grep -q "Statements on the audit log, triggers, functions, rules or the actor are not run here." "$dir/err" ||
    fail "no refusal message for: $stmt"
done
[ "$("$tool" sql --db "$db" --sql "SELECT count(*) FROM users WHERE full_name <> 'do not audit_log'")" = 1 ] ||
  fail "kalvo-db sql refused a plain query"
echo "kalvo-db audit: ok"
