#!/usr/bin/env bash
# cluster.sh start DIR [--servers 1|2] | stop DIR: several demo servers on one PostgreSQL behind
# Debian's nginx, everything on loopback and under DIR.
#   start  a private PostgreSQL (scripts/pg-server.sh, in DIR/pg), the demo servers "a" and "b"
#          (started at the same moment on the empty database) and nginx in front of them, which
#          routes by the servers' KALVOSRV cookie and spreads first requests round robin. The
#          administrator's password comes from KALVO_ADMIN_PASSWORD, as for the demo (without it
#          the first server prints a generated one). KALVO_SAMPLE_PASSWORD gives the sample users
#          one. KALVO_BUILD names the build folder (default build/), KALVO_PG_POOL each server's
#          pool (default 10), KALVO_PUBLIC_HOSTS further Host names (space-separated) that a
#          proxy in front of nginx may hand requests on under. Ends by printing "Proxy on http://127.0.0.1:PORT/"; DIR/cluster.env
#          holds the ports and process ids.
#   stop   stops exactly what start started (by the ids it wrote), then the PostgreSQL server.
#          DIR stays, with the logs; remove it yourself.
set -Eeuo pipefail
root=$(cd "$(dirname "$0")/.." && pwd -P)

cmd=${1:-}
dir=${2:-}
usage() { echo "usage: $0 start DIR [--servers 1|2] | stop DIR" >&2; exit 2; }
[ -n "$cmd" ] && [ -n "$dir" ] || usage
servers=2
if [ "$cmd" = start ] && [ $# -ge 3 ]; then
  [ "$3" = --servers ] && [ $# -eq 4 ] || usage
  case "$4" in 1|2) servers=$4 ;; *) usage ;; esac
fi
build=${KALVO_BUILD:-$root/build}
pool=${KALVO_PG_POOL:-10}
# The servers answer the Host that nginx passes on (the proxy's own address) and count clients by
# nginx's X-Forwarded-For, since every request reaches them from nginx.
host_args=(--host 127.0.0.1 --trusted-proxy 127.0.0.1)
for h in ${KALVO_PUBLIC_HOSTS:-}; do host_args+=(--host "$h"); done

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
  for name in a b; do stop_pid "$dir/$name.pid" kalvo-demo; done
  [ -d "$dir/pg" ] && "$root/scripts/pg-server.sh" stop "$dir/pg" >/dev/null 2>&1 || true
}

# A port nobody listens on now: a random one below the range the system hands out for port 0
# (where the demo servers' ports come from), checked (nginx cannot be told to pick one itself).
free_port() {
  local p low=32768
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
    line=$(grep -m1 '^Listening on ' "$dir/$name.log" 2>/dev/null || true)
    if [ -n "$line" ]; then
      line=${line#Listening on http://127.0.0.1:}
      echo "${line%/}"
      return 0
    fi
    if ! kill -0 "$pid" 2>/dev/null; then
      echo "cluster.sh: server $name did not start:" >&2
      cat "$dir/$name.log" >&2
      return 1
    fi
    sleep 0.1
  done
  echo "cluster.sh: server $name did not start within 60 s" >&2
  return 1
}

case "$cmd" in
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
    proxy_port=$(free_port)

    names=(a)
    [ "$servers" -eq 2 ] && names+=(b)
    # Started together on the empty database: the start-up lock lets one create and seed it.
    declare -A pids ports
    for name in "${names[@]}"; do
      setsid "$build/apps/demo/kalvo-demo" --pg "$KALVO_PG_DSN" --port 0 --instance "$name" \
        --origin "http://127.0.0.1:$proxy_port" --pg-pool "$pool" "${host_args[@]}" \
        </dev/null >"$dir/$name.log" 2>&1 &
      pids[$name]=$!
      echo "${pids[$name]}" >"$dir/$name.pid"
    done
    for name in "${names[@]}"; do ports[$name]=$(wait_listening "$name" "${pids[$name]}"); done

    mkdir -p "$dir/nginx-tmp"
    # Run as root, nginx's workers drop to nobody and need its temporary folders.
    [ "$(id -u)" -ne 0 ] || chown nobody "$dir/nginx-tmp"
    {
      echo "# Written by scripts/cluster.sh; see the README, \"Several servers\"."
      echo "worker_processes 1;"
      echo "daemon on;"
      echo "pid $dir/nginx.pid;"
      echo "error_log $dir/nginx-error.log warn;"
      echo "events { worker_connections 1024; }"
      echo "http {"
      echo "  access_log $dir/nginx-access.log;"
      for t in client_body proxy fastcgi uwsgi scgi; do
        echo "  ${t}_temp_path $dir/nginx-tmp/$t;"
      done
      echo "  # First requests (no KALVOSRV cookie yet) go round robin; afterwards the cookie that"
      echo "  # the server set with its first answer brings the browser back to it. When that"
      echo "  # server is down its backup answers, with a sign-in page and a cookie of its own."
      echo "  upstream kalvo_any {"
      for name in "${names[@]}"; do echo "    server 127.0.0.1:${ports[$name]} max_fails=1 fail_timeout=5s;"; done
      echo "  }"
      for name in "${names[@]}"; do
        echo "  upstream kalvo_$name {"
        echo "    server 127.0.0.1:${ports[$name]};"
        for other in "${names[@]}"; do
          [ "$other" = "$name" ] || echo "    server 127.0.0.1:${ports[$other]} backup;"
        done
        echo "  }"
      done
      echo "  map \$cookie_KALVOSRV \$kalvo_upstream {"
      for name in "${names[@]}"; do echo "    $name kalvo_$name;"; done
      echo "    default kalvo_any;"
      echo "  }"
      echo "  server {"
      echo "    listen 127.0.0.1:$proxy_port;"
      echo "    location / {"
      echo "      proxy_pass http://\$kalvo_upstream;"
      echo "      proxy_http_version 1.1;"
      echo "      proxy_set_header Connection \"\";"
      echo "      proxy_set_header Host \$http_host;"
      echo "      proxy_set_header X-Forwarded-For \$remote_addr;"
      echo "      proxy_connect_timeout 2s;"
      echo "      proxy_next_upstream error timeout;"
      echo "    }"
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
    } >"$dir/cluster.env"
    trap - ERR
    grep -h -A1 '^First start' "$dir"/a.log "$dir"/b.log 2>/dev/null || true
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
