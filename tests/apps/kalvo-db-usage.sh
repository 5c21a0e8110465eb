#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# kalvo-db's command lines that do not parse: no database (or both --db and --pg), an option the
# subcommand does not take, an option without its value, a missing or extra positional. Each ends
# with status 2 and the subcommand's own usage text on standard error, before any database is
# opened (the file named is never made). Usage: kalvo-db-usage.sh PATH-TO-KALVO-DB
set -euo pipefail
tool=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
db=$dir/never.db
failures=0

# The first line of each subcommand's usage text.
main='usage: kalvo-db init (--db PATH | --pg CONNINFO)'
bulk='usage: kalvo-db export (--db PATH | --pg CONNINFO) --out DIR [--with-hashes]'
pass='usage: kalvo-db set-password (--db PATH | --pg CONNINFO) USER [--password-env NAME]  [--must-change] [< password]'
mgr='usage: kalvo-db manager add|remove (--db PATH | --pg CONNINFO) GROUP USER'
grants='usage: kalvo-db grant (--db PATH | --pg CONNINFO) (--user U | --group G) PERMISSION'
totp='usage: kalvo-db totp (enroll|reset) (--db PATH | --pg CONNINFO) USER'

# usage FIRST-LINE ARGUMENTS...: kalvo-db ARGUMENTS ends with 2 and FIRST-LINE opens its error.
usage() {
  local want=$1 rc=0
  shift
  "$tool" "$@" >"$dir/out" 2>"$dir/err" </dev/null || rc=$?
  local first
  first=$(head -n 1 "$dir/err")
  if [ "$rc" != 2 ] || [ "$first" != "$want" ] || [ -e "$db" ]; then
    echo "kalvo-db $* ended with $rc, said: $first"
    failures=$((failures + 1))
    rm -f "$db"
  fi
}

for cmd in "init" "login --user admin" "audit" "sql --sql SELECT"; do
  # shellcheck disable=SC2086 # the subcommand and its own options as separate words
  {
    usage "$main" $cmd
    usage "$main" $cmd --db "$db" --pg "dbname=none"
    usage "$main" $cmd --db
    usage "$main" $cmd --db ""
    usage "$main" $cmd --db "$db" --unknown
    usage "$main" $cmd --db "$db" extra
    usage "$main" $cmd --db "$db" --help
  }
done
usage "$main"
usage "$main" frob --db "$db"
usage "$main" login --db "$db"
usage "$main" login --db "$db" --user
usage "$main" login --db "$db" --user ""
usage "$main" init --db "$db" --json
usage "$main" audit --db "$db" --verify --json
usage "$main" audit --db "$db" --verify --since 2027-01-01
usage "$main" audit --db "$db" --since
usage "$main" audit --db "$db" --separate-owner owner
usage "$main" audit --db "$db" --app-role app
usage "$main" audit --db "$db" --user admin
usage "$main" sql --db "$db"
usage "$main" sql --db "$db" --sql ""

usage "$bulk" export --out "$dir/x"
usage "$bulk" export --db "$db" --pg "dbname=none" --out "$dir/x"
usage "$bulk" export --db "$db"
usage "$bulk" export --db "$db" --out
usage "$bulk" export --db "$db" --out "$dir/x" --dry-run
usage "$bulk" export --db "$db" --out "$dir/x" extra
usage "$bulk" import "$dir"
usage "$bulk" import --db "$db"
usage "$bulk" import --db "$db" "$dir" "$dir"
usage "$bulk" import --db "$db" "$dir" --with-hashes
usage "$bulk" import --db "$db" "$dir" --report
usage "$bulk" import --db "$db" "$dir" --as ""

usage "$pass" set-password admin
usage "$pass" set-password --db "$db" --pg "dbname=none" admin
usage "$pass" set-password --db "$db"
usage "$pass" set-password --db "$db" admin bob
usage "$pass" set-password --db "$db" admin --unknown
usage "$pass" set-password --db "$db" admin --password-env
usage "$pass" set-password --db "$db" admin --password-env ""

usage "$mgr" manager add Administrators admin
usage "$mgr" manager add --db "$db" --pg "dbname=none" Administrators admin
usage "$mgr" manager
usage "$mgr" manager add --db "$db" Administrators
usage "$mgr" manager add --db "$db" Administrators admin bob
usage "$mgr" manager promote --db "$db" Administrators admin
usage "$mgr" manager add --db "$db" Administrators admin --until 2027-01-03T12:00

usage "$grants" grant --user admin Reports
usage "$grants" grant --db "$db" --pg "dbname=none" --user admin Reports
usage "$grants" grant --db "$db" Reports
usage "$grants" grant --db "$db" --user admin --group staff Reports
usage "$grants" grant --db "$db" --user "" Reports
usage "$grants" grant --db "$db" --user admin
usage "$grants" grant --db "$db" --user admin Reports Other
usage "$grants" grant --db "$db" --user admin Reports --until
usage "$grants" revoke --db "$db" --user admin Reports --until 2027-01-03T12:00
usage "$grants" member --db "$db" staff admin
usage "$grants" member join --db "$db" staff admin
usage "$grants" member add --db "$db" staff
usage "$grants" member add --db "$db" --user admin staff admin
usage "$grants" member remove --db "$db" staff admin --until 2027-01-03T12:00

usage "$totp" totp enroll admin
usage "$totp" totp enroll --db "$db" --pg "dbname=none" admin
usage "$totp" totp
usage "$totp" totp enroll --db "$db"
usage "$totp" totp enroll --db "$db" admin bob
usage "$totp" totp enroll --db "$db" admin --key x
usage "$totp" totp renew --db "$db" admin

[ "$failures" = 0 ] || exit 1
echo "kalvo-db usage: ok"
