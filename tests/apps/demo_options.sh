#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# kalvo-demo's --db-sync refuses another word; the session caps and the header timeout take numbers
# in their ranges only; --max-connections-per-address: refused without a number or out of range, listed by
# --help, and in force: with a cap of 2, a third open connection from the same address is closed
# unanswered while the first two are served. Usage: demo_options.sh PATH-TO-KALVO-DEMO
set -euo pipefail
demo=$1
dir=$(mktemp -d)
pid=""
cleanup() {
  [ -z "$pid" ] || kill "$pid" 2>/dev/null || true
  [ -z "$pid" ] || wait "$pid" 2>/dev/null || true
  rm -rf "$dir"
}
trap cleanup EXIT
fail() { echo "$1"; exit 1; }

for bad in "" "-1" "100001" "many" "3x"; do
  args=(--max-connections-per-address)
  [ -z "$bad" ] || args+=("$bad")
  status=0
  "$demo" "${args[@]}" >/dev/null 2>"$dir/err" || status=$?
  [ "$status" = 2 ] || fail "'$bad' exited $status, not 2"
  if [ -z "$bad" ]; then want="kalvo-demo: --max-connections-per-address needs a value"
  else want="kalvo-demo: --max-connections-per-address needs a number from 0 to 100000"; fi
  [ "$(head -1 "$dir/err")" = "$want" ] || fail "'$bad': $(head -1 "$dir/err")"
done
# The session caps and the header timeout: numbers within their ranges only, each listed by --help.
for option in "--max-sessions-per-address 0 1000000" "--max-sessions-per-account 0 1000000" \
              "--header-timeout 1 300"; do
  read -r name low high <<<"$option"
  for bad in "-1" "$((high + 1))" "many"; do
    [ "$bad" = "-1" ] && [ "$low" = 1 ] && bad=0
    status=0
    "$demo" "$name" "$bad" >/dev/null 2>"$dir/err" || status=$?
    [ "$status" = 2 ] || fail "$name '$bad' exited $status, not 2"
    want="kalvo-demo: $name needs a number from $low to $high"
    [ "$(head -1 "$dir/err")" = "$want" ] || fail "$name '$bad': $(head -1 "$dir/err")"
  done
  # Read whole: grep -q stops reading at the first match, which would cut a longer text short.
  "$demo" --help >"$dir/help"
  grep -q -- "  $name " "$dir/help" || fail "--help does not list $name"
done
# A device key shorter than 32 bytes is refused at start, naming the rule.
printf 'short' >"$dir/key"
status=0
KALVO_ADMIN_PASSWORD='a long test password' "$demo" --db "$dir/key.db" --port 0 \
  --device-key-file "$dir/key" >/dev/null 2>"$dir/err" || status=$?
[ "$status" = 1 ] &&
  [ "$(tail -1 "$dir/err")" = "kalvo-demo: The device key must be at least 32 bytes long." ] ||
  fail "a short device key: exit $status, $(tail -1 "$dir/err")"
status=0
"$demo" --db-sync sometimes >/dev/null 2>"$dir/err" || status=$?
[ "$status" = 2 ] && [ "$(head -1 "$dir/err")" = "kalvo-demo: --db-sync needs full or normal" ] ||
  fail "--db-sync sometimes: exit $status, $(head -1 "$dir/err")"
help=$("$demo" --help)
[[ "$help" == *"--max-connections-per-address N  open connections one client"* ]] ||
  fail "--help does not list the option"

KALVO_ADMIN_PASSWORD='a long test password' "$demo" --db "$dir/demo.db" --port 0 \
  --max-connections-per-address 2 >"$dir/out" 2>"$dir/log" &
pid=$!
port=""
for _ in $(seq 1 100); do
  line=$(grep -m1 '^Listening on ' "$dir/out" 2>/dev/null || true)
  if [ -n "$line" ]; then port=${line#Listening on http://127.0.0.1:}; port=${port%/}; break; fi
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
[ -n "$port" ] || fail "the server did not start: $(cat "$dir/log")"

# A keep-alive request on descriptor $1; prints the status line ("" when closed unanswered).
ask() {
  printf 'GET /files/iw.css HTTP/1.1\r\nHost: 127.0.0.1:%s\r\n\r\n' "$port" >&"$1"
  local line=""
  IFS= read -r -t 5 line <&"$1" || true
  printf '%s' "${line%$'\r'}"
}
exec 3<>"/dev/tcp/127.0.0.1/$port"
[ "$(ask 3)" = "HTTP/1.1 200 OK" ] || fail "the first connection was not served"
exec 4<>"/dev/tcp/127.0.0.1/$port"
[ "$(ask 4)" = "HTTP/1.1 200 OK" ] || fail "the second connection was not served"
exec 5<>"/dev/tcp/127.0.0.1/$port"
third=$(ask 5 2>/dev/null) || true  # a write to the closed socket may end it
[ -z "$third" ] || fail "the third connection was answered: $third"
exec 3>&- 4>&- 5>&-
echo "kalvo-demo options: ok"
