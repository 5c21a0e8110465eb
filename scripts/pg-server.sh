#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# pg-server.sh start <dir> | stop <dir> | resume <dir>: a private PostgreSQL 15 server for the test run.
# start initialises a cluster in <dir>/data that listens on a Unix socket in <dir> only (no TCP),
# trusts local socket connections only, creates the ordinary role "kalvo" (no superuser, no
# CREATEDB/CREATEROLE) and its database "kalvo", and prints
#   KALVO_PG_DSN='host=<dir> dbname=kalvo user=kalvo'
# for the caller to eval. Run as root, the server runs as the unprivileged "postgres" user (the
# server refuses to run as root). stop shuts the server down; the caller removes <dir>. resume
# starts a stopped server again (for tests of an outage).
set -euo pipefail

cmd=${1:-}
dir=${2:-}
if [ -z "$cmd" ] || [ -z "$dir" ]; then
  echo "usage: $0 start|stop|resume <dir>" >&2
  exit 2
fi
bin=/usr/lib/postgresql/15/bin
if [ ! -x "$bin/initdb" ]; then
  echo "pg-server.sh: $bin/initdb not found (install the postgresql package)" >&2
  exit 1
fi
mkdir -p "$dir"
dir=$(cd "$dir" && pwd -P)
data=$dir/data

# runuser keeps the caller's working folder, which the server user may not be allowed to enter;
# the PostgreSQL programs then complain that they cannot change into it. They start in <dir>.
as_server_user() {
  if [ "$(id -u)" -eq 0 ]; then
    (cd "$dir" && runuser -u "$server_user" -- "$@")
  else
    "$@"
  fi
}

if [ "$(id -u)" -eq 0 ]; then
  server_user=postgres
  if ! id "$server_user" >/dev/null 2>&1; then
    useradd --system --no-create-home --shell /usr/sbin/nologin "$server_user"
  fi
else
  server_user=$(id -un)
fi

run_server() {
  as_server_user "$bin/pg_ctl" -D "$data" -l "$dir/server.log" -w -t 60 \
    -o "-c listen_addresses='' -c unix_socket_directories='$dir' -c fsync=off -c max_connections=50" \
    start >/dev/null || { cat "$dir/server.log" >&2; exit 1; }
}

case "$cmd" in
  resume)
    # The server of an earlier start, after a stop: same data, same socket.
    [ -f "$data/PG_VERSION" ] || { echo "pg-server.sh: no server was started in $dir" >&2; exit 1; }
    run_server
    ;;
  start)
    if [ "$(id -u)" -eq 0 ]; then chown "$server_user" "$dir"; fi
    chmod 700 "$dir"
    as_server_user "$bin/initdb" -D "$data" -U "$server_user" -A trust -E UTF8 --locale=C \
      --no-sync >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
    # Local socket connections only, trusted: the socket lives in a directory only the server
    # user (and root) can enter.
    echo "local all all trust" >"$data/pg_hba.conf"
    run_server
    # The programs connect as an ordinary role that owns the database and nothing more: a runaway
    # client can then never take the superuser's reserved connections, and psql as the server
    # user still gets in when the ordinary role has used up its share.
    as_server_user "$bin/createuser" -h "$dir" -U "$server_user" --no-superuser --no-createdb \
      --no-createrole kalvo
    as_server_user "$bin/createdb" -h "$dir" -U "$server_user" -O kalvo kalvo
    echo "KALVO_PG_DSN='host=$dir dbname=kalvo user=kalvo'"
    ;;
  stop)
    if [ -f "$data/postmaster.pid" ]; then
      owner=$(stat -c %U "$data")
      if [ "$(id -u)" -eq 0 ]; then
        (cd / && runuser -u "$owner" -- "$bin/pg_ctl" -D "$data" -m fast -w stop >/dev/null)
      else
        "$bin/pg_ctl" -D "$data" -m fast -w stop >/dev/null
      fi
    fi
    ;;
  *)
    echo "usage: $0 start|stop|resume <dir>" >&2
    exit 2
    ;;
esac
