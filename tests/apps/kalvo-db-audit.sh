#!/usr/bin/env bash
# kalvo-db audit on a fresh SQLite database: init and two sign-ins are in the log, in order, as
# text and as JSON, and --since filters. Usage: kalvo-db-audit.sh PATH-TO-KALVO-DB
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
echo "$text" | grep -q '  -  sign-in failed  admin  {}$' || fail "no failed sign-in"
echo "$text" | tail -1 | grep -q "  sign-in failed  admin  " || fail "not oldest first"
echo "$text" | grep -qi 'argon2\|a long test password' && fail "a secret in the log"
json=$("$tool" audit --db "$db" --json)
echo "$json" | grep -q '"action": "member added"' || fail "JSON lacks the membership"
echo "$json" | grep -q '"user": "admin"' || fail "JSON details are not objects"
[ "$("$tool" audit --db "$db" --since 2999-01-01)" = "" ] || fail "--since does not filter"
if "$tool" audit --db "$db" --since yesterday 2>"$dir/err"; then fail "a bad --since passed"; fi
grep -q "The time 'yesterday' is not a date and time" "$dir/err" || fail "no message for a bad --since"
echo "kalvo-db audit: ok"
