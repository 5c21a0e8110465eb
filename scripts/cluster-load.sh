#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# cluster-load.sh [SESSIONS] [GRANTS]: the grant load through nginx, on one and then on two demo
# servers (scripts/cluster.sh, a fresh private cluster each time, loopback only), with SESSIONS
# sessions (default 64) of at most GRANTS grants each (default 20) and at most 120 s per run.
# Prints, per run, saved grants per second and the latency percentiles (scripts/cluster-load.mjs),
# and the processor time the servers, PostgreSQL and nginx took during it (per saved grant, and
# as cores busy). SERVERS="1 2 4" chooses the runs (default "1 2"); KALVO_SERVER_CPUS pins the
# servers (scripts/cluster.sh), e.g. "8 9 10 11" for one core each.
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

# Processor time (ms) of the processes given and of their children (PostgreSQL's backends,
# nginx's worker).
cpu_ms() {
  local total=0 pid stat rest
  local -a f
  for pid in $(for p in "$@"; do echo "$p"; awk -v p="$p" '$4 == p { print $1 }' /proc/[0-9]*/stat 2>/dev/null; done | sort -u); do
    stat=$(cat "/proc/$pid/stat" 2>/dev/null) || continue
    rest=${stat##*) }
    read -r -a f <<<"$rest"
    total=$((total + f[11] + f[12]))
  done
  echo $((total * 1000 / $(getconf CLK_TCK)))
}

for servers in ${SERVERS:-1 2}; do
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
  echo "== $servers server(s) behind nginx${KALVO_SERVER_CPUS:+, pinned to CPUs $KALVO_SERVER_CPUS}"
  server_pids=$(sed -n 's/^[A-D]_PID=//p' "$current/cluster.env")
  pg_pid=$(head -1 "$current/pg/data/postmaster.pid")
  nginx_pid=$(cat "$current/nginx.pid")
  # shellcheck disable=SC2086
  before=("$(cpu_ms $server_pids)" "$(cpu_ms "$pg_pid")" "$(cpu_ms "$nginx_pid")")
  start_ms=$(date +%s%3N)
  out=$(timeout 300 node "$root/scripts/cluster-load.mjs" --url "$url" --password "$KALVO_ADMIN_PASSWORD" \
    --sessions "$sessions" --grants "$grants" --seconds 120) || out="$out
(the run reported failures)"
  wall=$(($(date +%s%3N) - start_ms))
  echo "$out"
  # shellcheck disable=SC2086
  after=("$(cpu_ms $server_pids)" "$(cpu_ms "$pg_pid")" "$(cpu_ms "$nginx_pid")")
  grants_saved=$(echo "$out" | sed -n 's/.*saved grants \([0-9]*\),.*/\1/p')
  i=0
  for what in servers PostgreSQL nginx; do
    ms=$((after[i] - before[i]))
    echo "processor, whole run: $what $ms ms ($(awk -v m="$ms" -v w="$wall" 'BEGIN { printf "%.2f", m / w }') cores busy, $(awk -v m="$ms" -v g="${grants_saved:-0}" 'BEGIN { printf "%.2f", g ? m / g : 0 }') ms per saved grant)"
    i=$((i + 1))
  done
  echo "stored grants of the load users: $(psql "$KALVO_PG_DSN" -At -c \
    "SELECT count(*) FROM user_permissions WHERE user_name LIKE 'load%'")"
  "$root/scripts/cluster.sh" stop "$current" >/dev/null
  current=""
done
