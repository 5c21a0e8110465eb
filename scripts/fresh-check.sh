#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# fresh-check.sh DIR: checks the README's two commands on a fresh Debian 12 machine.
# Makes a minimal Debian 12 (bookworm) root in DIR with debootstrap (--variant=minbase), installs
# only git and ca-certificates there, clones the committed HEAD of this repository into it, runs
# scripts/test.sh there as root with CI=true, then starts scripts/demo.sh there and checks that it
# answers HTTP 200 on /. Everything it mounts is unmounted and the demo stopped, whatever happens.
#
# A developer's tool, not part of the two commands: it runs as root on a Debian host and installs
# debootstrap there when missing. The host's apt sources, apt network settings, trusted keys and
# certificates (and its npm settings) are copied into the root, since some networks need them;
# debootstrap fetches from the first Debian mirror those sources name. DIR must be empty or absent;
# remove it afterwards with `rm -rf DIR` (nothing is mounted there once the script has ended).
# CMAKE_BUILD_PARALLEL_LEVEL is passed on (default 3).
set -euo pipefail

dir=${1:-}
if [ -z "$dir" ] || [ $# -ne 1 ]; then echo "usage: $0 DIR" >&2; exit 2; fi
if [ "$(id -u)" -ne 0 ]; then echo "fresh-check.sh: run it as root (debootstrap, chroot, mount)" >&2; exit 1; fi
repo=$(git -C "$(dirname "$0")/.." rev-parse --show-toplevel)
mkdir -p "$dir"
dir=$(cd "$dir" && pwd -P)
if [ -n "$(ls -A "$dir")" ]; then echo "fresh-check.sh: $dir is not empty" >&2; exit 1; fi
jobs=${CMAKE_BUILD_PARALLEL_LEVEL:-3}

t0=$(date +%s)
step_start=$t0
times=()
step() {  # step <name>: closes the previous step's time and opens the next
  local now
  now=$(date +%s)
  if [ -n "${step_name:-}" ]; then times+=("$step_name: $((now - step_start)) s"); fi
  step_name=$1
  step_start=$now
  [ -z "$1" ] || echo "== fresh-check: $1"
}
report() {
  step ""
  echo "== fresh-check times"
  printf '%s\n' "${times[@]}"
  echo "total: $(($(date +%s) - t0)) s"
}

mounted=()
demo_pid=
cleanup() {
  local rc=$?
  if [ -n "$demo_pid" ]; then kill -TERM -- "-$demo_pid" 2>/dev/null || true; wait "$demo_pid" 2>/dev/null || true; fi
  # Anything the tests left running inside the root would keep its mounts busy.
  local i
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" || echo "fresh-check.sh: could not unmount ${mounted[i]}" >&2
  done
  report
  if [ $rc -eq 0 ]; then echo "fresh-check: PASSED"; else echo "fresh-check: FAILED ($rc)" >&2; fi
  exit $rc
}
trap cleanup EXIT

step "debootstrap"
if ! command -v debootstrap >/dev/null 2>&1; then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends debootstrap
fi
# The first Debian (not security) mirror the host's sources name.
mirror=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null |
  grep -oE '(https?|ftp)://[^ ]+/debian/?( |$)' | grep -v -- '-security' | head -n 1 | tr -d ' ' || true)
mirror=${mirror:-http://deb.debian.org/debian}
echo "fresh-check: mirror $mirror"
debootstrap --variant=minbase bookworm "$dir" "$mirror"

step "apt settings, git and ca-certificates"
# The host's view of the network: sources, keys, apt's network settings, certificates, names.
cp -a /etc/apt/sources.list "$dir/etc/apt/" 2>/dev/null || rm -f "$dir/etc/apt/sources.list"
cp -a /etc/apt/sources.list.d/. "$dir/etc/apt/sources.list.d/"
cp -a /etc/apt/trusted.gpg.d/. "$dir/etc/apt/trusted.gpg.d/"
[ ! -f /etc/apt/trusted.gpg ] || cp -a /etc/apt/trusted.gpg "$dir/etc/apt/"
for k in $(grep -ohE 'Signed-By: */[^ ]+|signed-by=[^] ]+' /etc/apt/sources.list /etc/apt/sources.list.d/* 2>/dev/null |
             sed -E 's/^(Signed-By: *|signed-by=)//' | sort -u); do
  if [ -f "$k" ] && [ ! -e "$dir$k" ]; then mkdir -p "$dir$(dirname "$k")"; cp -a "$k" "$dir$k"; fi
done
for f in /etc/apt/apt.conf.d/*; do
  if grep -qiE 'proxy|Acquire::' "$f"; then cp -a "$f" "$dir/etc/apt/apt.conf.d/"; fi
done
mkdir -p "$dir/usr/local/share/ca-certificates" "$dir/etc/ssl"
cp -a /usr/local/share/ca-certificates/. "$dir/usr/local/share/ca-certificates/"
cp -a /etc/ssl/certs "$dir/etc/ssl/"
[ ! -f /etc/npmrc ] || cp -a /etc/npmrc "$dir/etc/npmrc"
cp -L /etc/resolv.conf "$dir/etc/resolv.conf" 2>/dev/null || true

for m in proc sys dev dev/pts dev/shm; do mkdir -p "$dir/$m"; done
mount -t proc proc "$dir/proc" && mounted+=("$dir/proc")
mount --bind /sys "$dir/sys" && mounted+=("$dir/sys")
mount --bind /dev "$dir/dev" && mounted+=("$dir/dev")
mount --bind /dev/pts "$dir/dev/pts" && mounted+=("$dir/dev/pts")
mount -t tmpfs -o mode=1777 shm "$dir/dev/shm" && mounted+=("$dir/dev/shm")

in_root() { chroot "$dir" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
              TERM="${TERM:-dumb}" CI=true CMAKE_BUILD_PARALLEL_LEVEL="$jobs" "$@"; }
in_root apt-get update
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends git ca-certificates

step "clone"
git -C "$repo" bundle create "$dir/root/kalvo.bundle" HEAD
in_root git -c advice.detachedHead=false clone -q /root/kalvo.bundle /root/kalvo
rm -f "$dir/root/kalvo.bundle"
echo "fresh-check: commit $(in_root git -C /root/kalvo log --oneline -1)"

step "scripts/test.sh"
if ! in_root /bin/bash -c 'cd /root/kalvo && scripts/test.sh' 2>&1 | tee "$dir/root/test.log"; then
  echo "fresh-check.sh: scripts/test.sh failed (log: $dir/root/test.log)" >&2
  exit 1
fi

step "scripts/demo.sh"
log=$dir/root/demo.log
setsid chroot "$dir" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
  /bin/bash -c 'cd /root/kalvo && exec scripts/demo.sh --port 0' \
  >"$log" 2>&1 &
demo_pid=$!
url=
for _ in $(seq 1 600); do
  url=$(grep -oE 'Listening on http://[^ ]+/' "$log" | head -n 1 | sed 's/^Listening on //' || true)
  [ -z "$url" ] || break
  kill -0 "$demo_pid" 2>/dev/null || { cat "$log" >&2; echo "fresh-check.sh: the demo ended early" >&2; exit 1; }
  sleep 1
done
[ -n "$url" ] || { cat "$log" >&2; echo "fresh-check.sh: the demo did not start listening in 10 minutes" >&2; exit 1; }
code=$(curl -s -o /dev/null -w '%{http_code}' --max-time 30 "$url" || true)
echo "fresh-check: GET $url -> $code"
[ "$code" = 200 ] || { cat "$log" >&2; echo "fresh-check.sh: the demo answered $code, not 200" >&2; exit 1; }
kill -TERM -- "-$demo_pid"
wait "$demo_pid" 2>/dev/null || true
demo_pid=
