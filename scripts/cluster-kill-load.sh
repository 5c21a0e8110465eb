#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# cluster-kill-load.sh [SESSIONS] [GRANTS] [SECONDS]: kill -9 of one of two servers under the grant
# load through nginx (scripts/cluster.sh, a fresh private cluster on loopback): SESSIONS sessions
# (default 64) grant at most GRANTS permissions each (default 20), and server b is killed with
# SIGKILL SECONDS (default 3) into the grants. Prints the driver's figures (scripts/cluster-load.mjs
# --kill-pid): how many sessions were on each server, how many of b's moved to a still signed in,
# the requests lost with b (those on b when it died) and the failed sessions, which must be none;
# then checks that every grant the page reported saved is stored. Exits non-zero on a failure.
# Needs the normal build, nginx, PostgreSQL and Node (scripts/setup.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd -P)
sessions=${1:-64}
grants=${2:-20}
after=${3:-3}
export KALVO_ADMIN_PASSWORD=load-admin-password-$$
# Every session signs in as the administrator: no cap on one account's sessions.
export KALVO_SERVER_ARGS="--max-sessions-per-account 0"
work=$(mktemp -d /tmp/kalvo-kill-load.XXXXXX)
# Run as root, PostgreSQL runs as its own user and must pass through this folder.
[ "$(id -u)" -ne 0 ] || chmod a+x "$work"
cleanup() {
  "$root/scripts/cluster.sh" stop "$work/cluster" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

out=$("$root/scripts/cluster.sh" start "$work/cluster")
url=$(echo "$out" | sed -n 's/^Proxy on //p')
# shellcheck disable=SC1091
. "$work/cluster/cluster.env"
psql "$KALVO_PG_DSN" -q -v ON_ERROR_STOP=1 -v sessions="$sessions" -v grants="$grants" <<'SQL' >/dev/null
INSERT INTO users (user_name, full_name, enabled)
  SELECT 'load' || lpad(i::text, 2, '0'), 'Load user ' || i, true
  FROM generate_series(1, :sessions) AS i ON CONFLICT DO NOTHING;
INSERT INTO permissions (permission_name)
  SELECT 'Load Permission ' || lpad(i::text, 2, '0') FROM generate_series(1, :grants) AS i
  ON CONFLICT DO NOTHING;
SQL
status=0
timeout 300 node "$root/scripts/cluster-load.mjs" --url "$url" --password "$KALVO_ADMIN_PASSWORD" \
  --sessions "$sessions" --grants "$grants" --seconds 120 --record "$work/saved.txt" \
  --kill-pid "$B_PID" --kill-after "$after" --victim b || status=1
# Every grant reported saved is stored (the victim's lost answers may have saved more).
missing=$(psql "$KALVO_PG_DSN" -At -F $'\t' -c \
  "SELECT user_name, permission_name FROM user_permissions WHERE user_name LIKE 'load%'" |
  sort | comm -13 - <(sort "$work/saved.txt") | wc -l)
echo "grants reported saved: $(wc -l <"$work/saved.txt"), of them not stored: $missing"
[ "$missing" -eq 0 ] || status=1
exit "$status"
