#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# cluster.sh start DIR [--servers 1|2|4] | restart DIR NAME | stop DIR: several demo servers on one
# PostgreSQL behind Debian's nginx, everything on loopback and under DIR, set up as one would run
# it in production (the proxy's part is deploy/nginx/, included as it is).
#   start    a private PostgreSQL (scripts/pg-server.sh, in DIR/pg), the demo servers "a" and "b"
#            (started at the same moment on the empty database, each on a port of its own) and
#            nginx in front of them, which routes by the servers' KALVOSRV cookie, spreads first
#            requests round robin, keeps connections to the servers open, skips a dead or frozen
#            server within a second or two and tries the other. The administrator's password comes
#            from KALVO_ADMIN_PASSWORD, as for the demo (without it the first server prints a
#            generated one). KALVO_SAMPLE_PASSWORD gives the sample users one. KALVO_BUILD names
#            the build folder (default build/), KALVO_PG_POOL each server's pool (default 10),
#            KALVO_PUBLIC_HOSTS further Host names (space-separated) that a proxy in front of
#            nginx may hand requests on under, KALVO_SERVER_ARGS further options of the servers
#            (space-separated, e.g. "--max-sessions-per-account 0" for a load of one account),
#            KALVO_SERVER_CPUS the processors each server is pinned to with taskset (one CPU list
#            a server, space-separated, e.g. "8 9 10 11"). --servers 4 adds "c" and "d". Ends by printing "Proxy on http://127.0.0.1:PORT/";
#            DIR/cluster.env holds the ports and process ids. A server's log records (JSON lines)
#            are in DIR/NAME.log, what it prints in DIR/NAME.out; nginx's in DIR/nginx-access.log
#            (with the KALVOSRV cookie each request came with) and DIR/nginx-error.log (at level
#            KALVO_NGINX_LOG_LEVEL, default warn; "debug" shows how nginx picked each server).
#   restart  drains server NAME (SIGTERM: its requests in flight are answered, its users carry on
#            on the other server), starts it again on the same port and waits until it is ready;
#            DIR/cluster.env gets its new process id.
#   stop     stops exactly what start started (by the ids it wrote), then the PostgreSQL server.
#            DIR stays, with the logs; remove it yourself.
set -Eeuo pipefail
root=$(cd "$(dirname "$0")/.." && pwd -P)

cmd=${1:-}
dir=${2:-}
usage() { echo "usage: $0 start DIR [--servers 1|2|4] | restart DIR NAME | stop DIR" >&2; exit 2; }
[ -n "$cmd" ] && [ -n "$dir" ] || usage
servers=2
if [ "$cmd" = restart ]; then
  [ $# -eq 3 ] && [[ "$3" =~ ^[abcd]$ ]] || usage
elif [ "$cmd" = start ] && [ $# -ge 3 ]; then
  [ "$3" = --servers ] && [ $# -eq 4 ] || usage
  case "$4" in 1|2|4) servers=$4 ;; *) usage ;; esac
fi
build=${KALVO_BUILD:-$root/build}
pool=${KALVO_PG_POOL:-10}
# The servers answer the Host that nginx passes on (the proxy's own address) and count clients by
# nginx's X-Forwarded-For, since every request reaches them from nginx.
# Every connection comes from nginx, so the per-address connection cap is raised for it (nginx
# keeps at most its keepalive connections plus those of the requests running).
host_args=(--host 127.0.0.1 --trusted-proxy 127.0.0.1 --max-connections-per-address 1024)
for h in ${KALVO_PUBLIC_HOSTS:-}; do host_args+=(--host "$h"); done
read -r -a server_args <<<"${KALVO_SERVER_ARGS:-}"
server_cpus=${KALVO_SERVER_CPUS:-}

# The id in a pid file, when that process still runs the program we started.
live_pid() {
  local file=$1 program=$2 pid
  [ -f "$file" ] || return 1
  pid=$(cat "$file")
  [[ "$pid" =~ ^[0-9]+$ ]] || return 1
  [ -r "/proc/$pid/cmdline" ] || return 1
  tr '\0' ' ' <"/proc/$pid/cmdline" | grep -q -- "$program" || return 1
  echo "$pid"
}

stop_pid() {
  local file=$1 program=$2 pid
  pid=$(live_pid "$file" "$program") || { rm -f "$file"; return 0; }
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 50); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -9 "$pid" 2>/dev/null || true
  rm -f "$file"
}

stop_all() {
  trap - ERR
  if pid=$(live_pid "$dir/nginx.pid" nginx); then
    kill -QUIT "$pid" 2>/dev/null || true
    for _ in $(seq 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null || true
  fi
  for name in a b c d; do stop_pid "$dir/$name.pid" kalvo-demo; done
  [ -d "$dir/pg" ] && "$root/scripts/pg-server.sh" stop "$dir/pg" >/dev/null 2>&1 || true
}

# A port nobody listens on now: a random one below the range the system hands out for port 0
# (where the demo servers' ports come from), checked (nginx cannot be told to pick one itself).
free_port() {
  local p low=32768
  # KALVO_CLUSTER_PORTS=BASE: the proxy on BASE, the servers on BASE+1, BASE+2, ... (a range kept
  # for this use); $1 is the offset.
  if [ -n "${KALVO_CLUSTER_PORTS:-}" ]; then
    echo $((KALVO_CLUSTER_PORTS + ${1:-0}))
    return 0
  fi
  [ -r /proc/sys/net/ipv4/ip_local_port_range ] && read -r low _ </proc/sys/net/ipv4/ip_local_port_range
  [ "$low" -gt 11000 ] || low=32768
  for _ in $(seq 100); do
    p=$((10000 + RANDOM % (low - 10000)))
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$p") 2>/dev/null; then echo "$p"; return 0; fi
  done
  echo "cluster.sh: found no free port" >&2
  return 1
}

# Waits for a server's "Listening on http://127.0.0.1:PORT/" line and prints PORT.
wait_listening() {
  local name=$1 pid=$2 line
  for _ in $(seq 600); do
    line=$(grep -m1 '^Listening on ' "$dir/$name.out" 2>/dev/null || true)
    if [ -n "$line" ]; then
      line=${line#Listening on http://127.0.0.1:}
      echo "${line%/}"
      return 0
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "cluster.sh: server $name did not start:" >&2
      cat "$dir/$name.out" "$dir/$name.log" >&2
      return 1
    fi
    sleep 0.1
  done
  echo "cluster.sh: server $name did not start within 60 s" >&2
  return 1
}

# True when another server than NAME already has NAME's port.
taken() {
  local other
  for other in "${!ports[@]}"; do
    [ "$other" = "$1" ] || [ "${ports[$other]}" != "${ports[$1]}" ] || return 0
  done
  return 1
}

# The taskset command line pinning server NAME to its processors of KALVO_SERVER_CPUS (the first
# list for a, the second for b, ...), or nothing.
pin() {
  local -a cpus
  read -r -a cpus <<<"$server_cpus"
  local i=$(($(printf '%d' "'$1") - 97))
  [ -n "${cpus[$i]:-}" ] && echo "taskset -c ${cpus[$i]}"
  return 0
}

# Starts server NAME on PORT in the background (its own session, so that a signal to the script
# does not reach it) and writes its pid file.
start_server() {
  local name=$1 port=$2 pid
  : >"$dir/$name.out"
  # shellcheck disable=SC2046
  setsid $(pin "$name") "$build/apps/demo/kalvo-demo" --pg "$KALVO_PG_DSN" --port "$port" --instance "$name" \
    --origin "http://127.0.0.1:$proxy_port" --pg-pool "$pool" "${host_args[@]}" \
    --log-format json --drain-grace 2 "${server_args[@]}" \
    </dev/null >>"$dir/$name.out" 2>>"$dir/$name.log" &
  pid=$!
  echo "$pid" >"$dir/$name.pid"
  echo "$pid"
}

# Waits until server NAME on PORT answers /readyz with 200.
wait_ready() {
  local name=$1 port=$2
  for _ in $(seq 600); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port" && printf 'GET /readyz HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n' >&3 && head -1 <&3 | grep -q ' 200 ') 2>/dev/null; then
      return 0
    fi
    sleep 0.1
  done
  echo "cluster.sh: server $name did not become ready within 60 s" >&2
  return 1
}

case "$cmd" in
  restart)
    dir=$(cd "$dir" && pwd -P)
    # shellcheck disable=SC1091
    . "$dir/cluster.env"
    name=$3
    up=${name^^}
    port_var=${up}_PORT
    port=${!port_var}
    proxy_port=$PROXY_PORT
    pool=$CLUSTER_POOL
    host_args=(--host 127.0.0.1 --trusted-proxy 127.0.0.1 --max-connections-per-address 1024)
    for h in $CLUSTER_PUBLIC_HOSTS; do host_args+=(--host "$h"); done
    read -r -a server_args <<<"$CLUSTER_SERVER_ARGS"
    server_cpus=$CLUSTER_SERVER_CPUS
    if pid=$(live_pid "$dir/$name.pid" kalvo-demo); then
      kill -TERM "$pid"
      for _ in $(seq 600); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
      done
      kill -0 "$pid" 2>/dev/null && { echo "cluster.sh: server $name did not stop within 30 s" >&2; exit 1; }
    fi
    pid=$(start_server "$name" "$port")
    wait_listening "$name" "$pid" >/dev/null
    wait_ready "$name" "$port"
    sed -i "s/^${up}_PID=.*/${up}_PID=$pid/" "$dir/cluster.env"
    ;;
  start)
    [ -x "$build/apps/demo/kalvo-demo" ] || {
      echo "cluster.sh: $build/apps/demo/kalvo-demo not found (scripts/build.sh normal)" >&2
      exit 1
    }
    command -v nginx >/dev/null 2>&1 || [ -x /usr/sbin/nginx ] || {
      echo "cluster.sh: nginx not found (scripts/setup.sh installs it)" >&2
      exit 1
    }
    nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd -P)
    if live_pid "$dir/a.pid" kalvo-demo >/dev/null || live_pid "$dir/nginx.pid" nginx >/dev/null; then
      echo "cluster.sh: a cluster already runs in $dir (stop it first)" >&2
      exit 1
    fi
    trap 'stop_all' ERR
    # Run as root, PostgreSQL runs as its own user, which must pass through DIR to reach DIR/pg.
    [ "$(id -u)" -ne 0 ] || chmod a+x "$dir"
    pgenv=$("$root/scripts/pg-server.sh" start "$dir/pg")
    eval "$pgenv"
    proxy_port=$(free_port 0)

    names=(a b c d)
    names=("${names[@]:0:$servers}")
    # Started together on the empty database: the start-up lock lets one create and seed it.
    # Each on a port of its own that stays the same over restarts (nginx's upstreams name it).
    declare -A pids ports
    offset=0
    for name in "${names[@]}"; do
      offset=$((offset + 1))
      ports[$name]=$(free_port "$offset")
      # Two random picks may meet: pick again.
      while [ -z "${KALVO_CLUSTER_PORTS:-}" ] && taken "$name"; do ports[$name]=$(free_port "$offset"); done
      pids[$name]=$(start_server "$name" "${ports[$name]}")
    done
    for name in "${names[@]}"; do
      wait_listening "$name" "${pids[$name]}" >/dev/null
      wait_ready "$name" "${ports[$name]}"
    done

    mkdir -p "$dir/nginx-tmp"
    # The proxy's part as deployed: included from the nginx configuration's own folder.
    cp "$root/deploy/nginx/kalvo-proxy.conf" "$root/deploy/nginx/kalvo-upstream-headers.conf" "$dir/"
    # Run as root, nginx's workers drop to nobody and need its temporary folders.
    [ "$(id -u)" -ne 0 ] || chown nobody "$dir/nginx-tmp"
    {
      echo "# Written by scripts/cluster.sh; see docs/operating.md, \"Several servers\"."
      echo "worker_processes 1;"
      echo "daemon on;"
      echo "pid $dir/nginx.pid;"
      echo "error_log $dir/nginx-error.log ${KALVO_NGINX_LOG_LEVEL:-warn};"
      echo "events { worker_connections 1024; }"
      echo "http {"
      echo "  log_format kalvo '\$remote_addr [\$time_iso8601] \"\$request\" \$status \$request_id srv=\$cookie_KALVOSRV' ' upstream=\$upstream_addr \$upstream_status \$request_time';"
      echo "  access_log $dir/nginx-access.log kalvo;"
      for t in client_body proxy fastcgi uwsgi scgi; do
        echo "  ${t}_temp_path $dir/nginx-tmp/$t;"
      done
      echo "  # As deploy/nginx/kalvo-upstreams.conf, with the ports chosen here (it says why every"
      echo "  # server is a backup too)."
      echo "  upstream kalvo_any {"
      for name in "${names[@]}"; do echo "    server 127.0.0.1:${ports[$name]} max_fails=1 fail_timeout=2s;"; done
      for name in "${names[@]}"; do echo "    server 127.0.0.1:${ports[$name]} backup max_fails=0;"; done
      echo "    keepalive 64;"
      echo "    keepalive_timeout 1s;"
      echo "  }"
      for name in "${names[@]}"; do
        echo "  upstream kalvo_$name {"
        echo "    server 127.0.0.1:${ports[$name]} max_fails=1 fail_timeout=2s;"
        for other in "${names[@]}"; do
          [ "$other" = "$name" ] || echo "    server 127.0.0.1:${ports[$other]} backup max_fails=0 weight=100;"
        done
        echo "    server 127.0.0.1:${ports[$name]} backup max_fails=0 weight=1;"
        echo "    keepalive 64;"
        echo "    keepalive_timeout 1s;"
        echo "  }"
      done
      echo "  map \$cookie_KALVOSRV \$kalvo_upstream {"
      for name in "${names[@]}"; do echo "    $name kalvo_$name;"; done
      echo "    default kalvo_any;"
      echo "  }"
      echo "  server {"
      echo "    listen 127.0.0.1:$proxy_port;"
      echo "    include kalvo-proxy.conf;"
      echo "  }"
      echo "}"
    } >"$dir/nginx.conf"
    "$nginx_bin" -e "$dir/nginx-error.log" -p "$dir" -c "$dir/nginx.conf"
    for _ in $(seq 50); do
      live_pid "$dir/nginx.pid" nginx >/dev/null && break
      sleep 0.1
    done
    live_pid "$dir/nginx.pid" nginx >/dev/null || { echo "cluster.sh: nginx did not start" >&2; cat "$dir/nginx-error.log" >&2; false; }

    {
      echo "PROXY_PORT=$proxy_port"
      for name in "${names[@]}"; do
        up=${name^^}
        echo "${up}_PORT=${ports[$name]}"
        echo "${up}_PID=${pids[$name]}"
      done
      echo "KALVO_PG_DSN='$KALVO_PG_DSN'"
      # What a restart starts a server with again.
      echo "CLUSTER_POOL=$pool"
      echo "CLUSTER_PUBLIC_HOSTS='${KALVO_PUBLIC_HOSTS:-}'"
      echo "CLUSTER_SERVER_ARGS='${KALVO_SERVER_ARGS:-}'"
      echo "CLUSTER_SERVER_CPUS='$server_cpus'"
    } >"$dir/cluster.env"
    trap - ERR
    grep -h -A1 '^First start' "$dir"/a.out "$dir"/b.out 2>/dev/null || true
    echo "Proxy on http://127.0.0.1:$proxy_port/"
    ;;
  stop)
    [ -d "$dir" ] || exit 0
    dir=$(cd "$dir" && pwd -P)
    stop_all
    ;;
  *)
    usage
    ;;
esac
