#!/usr/bin/env bash
# cluster-load.sh [SESSIONS] [GRANTS]: the grant load through nginx, on one and then on two demo
# servers (scripts/cluster.sh, a fresh private cluster each time, loopback only), with SESSIONS
# sessions (default 64) of at most GRANTS grants each (default 20) and at most 120 s per run.
# Prints, per run, saved grants per second and the latency percentiles (scripts/cluster-load.mjs).
# Needs the normal build, nginx, PostgreSQL and Node (scripts/setup.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd -P)
sessions=${1:-64}
grants=${2:-20}
export KALVO_ADMIN_PASSWORD=load-admin-password-$$
# Every session signs in as the administrator: no cap on one account's sessions.
export KALVO_SERVER_ARGS="--max-sessions-per-account 0"
work=$(mktemp -d /tmp/kalvo-load.XXXXXX)
# Run as root, PostgreSQL runs as its own user and must pass through this folder.
[ "$(id -u)" -ne 0 ] || chmod a+x "$work"
current=""
cleanup() {
  [ -z "$current" ] || "$root/scripts/cluster.sh" stop "$current" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

for servers in 1 2; do
  current=$work/cluster-$servers
  out=$("$root/scripts/cluster.sh" start "$current" --servers "$servers")
  url=$(echo "$out" | sed -n 's/^Proxy on //p')
  # shellcheck disable=SC1091
  . "$current/cluster.env"
  # The users and permissions the sessions grant: user loadNN gets "Load Permission 01".."GG".
  psql "$KALVO_PG_DSN" -q -v ON_ERROR_STOP=1 \
    -v sessions="$sessions" -v grants="$grants" <<'SQL' >/dev/null
INSERT INTO users (user_name, full_name, enabled)
  SELECT 'load' || lpad(i::text, 2, '0'), 'Load user ' || i, true
  FROM generate_series(1, :sessions) AS i ON CONFLICT DO NOTHING;
INSERT INTO permissions (permission_name)
  SELECT 'Load Permission ' || lpad(i::text, 2, '0') FROM generate_series(1, :grants) AS i
  ON CONFLICT DO NOTHING;
SQL
  echo "== $servers server(s) behind nginx"
  timeout 300 node "$root/scripts/cluster-load.mjs" --url "$url" --password "$KALVO_ADMIN_PASSWORD" \
    --sessions "$sessions" --grants "$grants" --seconds 120 || echo "(the run reported failures)"
  echo "stored grants of the load users: $(psql "$KALVO_PG_DSN" -At -c \
    "SELECT count(*) FROM user_permissions WHERE user_name LIKE 'load%'")"
  "$root/scripts/cluster.sh" stop "$current" >/dev/null
  current=""
done
