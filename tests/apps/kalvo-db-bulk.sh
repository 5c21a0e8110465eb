#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# kalvo-db export and import on fresh SQLite databases: the files a new database exports, a dry
# run that changes nothing, a refused row (exit 1, nothing written, the report says why), an
# applied import as one batch in the audit log, and the same export from a second database.
# Usage: kalvo-db-bulk.sh PATH-TO-KALVO-DB
set -euo pipefail
tool=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "$1"; cat "$dir/out" 2>/dev/null || true; exit 1; }
KALVO_ADMIN_PASSWORD='a long test password' "$tool" init --db "$dir/a.db" >/dev/null
"$tool" export --db "$dir/a.db" --out "$dir/x" >"$dir/out"
printf '"user_name","full_name","enabled"\r\n"admin","Administrator","true"\r\n' | cmp - "$dir/x/users.csv" \
  || fail "users.csv is not the administrator alone"
grep -q argon2 "$dir/x/users.csv" && fail "a hash without --with-hashes"
[ "$(stat -c %a "$dir/x/users.csv")" = 600 ] || fail "users.csv is readable by others"

mkdir "$dir/in"
printf 'user_name,full_name\r\nbob,Bob\r\n' >"$dir/in/users.csv"
printf 'user_name,group_name\r\nbob,Administrators\r\n' >"$dir/in/memberships.csv"
"$tool" import --db "$dir/a.db" "$dir/in" --dry-run >"$dir/out" || fail "the dry run failed"
grep -q '^users.csv row 2: added "bob" (no password)$' "$dir/out" || fail "the dry run does not list bob"
grep -q '^Dry run: nothing was changed.$' "$dir/out" || fail "the dry run does not say so"
"$tool" export --db "$dir/a.db" --out "$dir/y" >/dev/null
cmp -s "$dir/x/users.csv" "$dir/y/users.csv" || fail "the dry run changed users"

printf 'user_name,group_name\r\nbob,Administrators\r\nnobody,Administrators\r\n' >"$dir/in/memberships.csv"
if "$tool" import --db "$dir/a.db" "$dir/in" --report "$dir/report.csv" >"$dir/out"; then
  fail "a refused row was applied"
fi
grep -q '^Nothing was changed: rows were refused.$' "$dir/out" || fail "no refusal said"
grep -q '^"memberships.csv","3","nobody / Administrators","refused","There is no user ""nobody""."' \
  "$dir/report.csv" || fail "the report lacks the refusal"
"$tool" export --db "$dir/a.db" --out "$dir/y" >/dev/null
cmp -s "$dir/x/users.csv" "$dir/y/users.csv" || fail "a refused import changed users"

printf 'user_name,group_name\r\nbob,Administrators\r\n' >"$dir/in/memberships.csv"
"$tool" import --db "$dir/a.db" "$dir/in" >"$dir/out" || fail "the import failed"
batch=$(sed -n 's/^Applied as batch \([0-9a-f]*\)\.$/\1/p' "$dir/out")
[ -n "$batch" ] || fail "no batch id"
[ "$("$tool" audit --db "$dir/a.db" | grep -c "kalvo-db (import $batch)")" = 3 ] \
  || fail "the batch is not user, membership and its own row"

"$tool" export --db "$dir/a.db" --out "$dir/z" --with-hashes >/dev/null
KALVO_ADMIN_PASSWORD='another long password' "$tool" init --db "$dir/b.db" >/dev/null
"$tool" import --db "$dir/b.db" "$dir/z" >"$dir/out" || fail "the import into b failed"
"$tool" export --db "$dir/b.db" --out "$dir/w" --with-hashes >/dev/null
for f in users groups memberships user_grants group_grants; do
  cmp -s "$dir/z/$f.csv" "$dir/w/$f.csv" || fail "$f.csv differs after the round trip"
done
echo 'a long test password' | "$tool" login --db "$dir/b.db" --user admin >/dev/null \
  || fail "the administrator's hash did not come along"
if "$tool" import --db "$dir/b.db" 2>/dev/null; then fail "import without a folder passed"; fi
echo "kalvo-db export/import: ok"
