#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# package-check.sh DIR [BUILD_DIR]: checks the Debian packages as a user of them meets them.
# Makes the packages from BUILD_DIR (default build; the libraries and programs they hold are built
# first), makes a minimal Debian 12 (bookworm) root in DIR with debootstrap (--variant=minbase),
# installs there libkalvo-iw-security-dev and kalvo-iw-security-tools with `apt-get install
# ./....deb` alone, then only a compiler and CMake, and there builds every example under examples/
# against the installed package (CMake, and examples/minimal with pkg-config too), starts each on
# a new SQLite file and asks for its first page; then runs the tools: kalvo-db init, set-password
# and login, kalvo-demo answering its sign-in page, kalvo-design listing its palette offscreen.
# Everything it mounts is unmounted and every program it started stopped, whatever happens.
#
# A developer's tool like fresh-check.sh (it takes minutes): runs as root on a Debian host and
# installs debootstrap there when missing; the host's apt sources, apt network settings, trusted
# keys and certificates are copied into the root. DIR must be empty or absent; remove it
# afterwards with `rm -rf DIR`.
set -euo pipefail

dir=${1:-}
if [ -z "$dir" ] || [ $# -gt 2 ]; then echo "usage: $0 DIR [BUILD_DIR]" >&2; exit 2; fi
if [ "$(id -u)" -ne 0 ]; then echo "package-check.sh: run it as root (debootstrap, chroot, mount)" >&2; exit 1; fi
cd "$(dirname "$0")/.."
repo=$PWD
build=$(cd "${2:-build}" && pwd)
mkdir -p "$dir"
dir=$(cd "$dir" && pwd -P)
if [ -n "$(ls -A "$dir")" ]; then echo "package-check.sh: $dir is not empty" >&2; exit 1; fi

t0=$(date +%s)
step_start=$t0
times=()
step() {  # step <name>: closes the previous step's time and opens the next
  local now
  now=$(date +%s)
  if [ -n "${step_name:-}" ]; then times+=("$step_name: $((now - step_start)) s"); fi
  step_name=$1
  step_start=$now
  [ -z "$1" ] || echo "== package-check: $1"
}

mounted=()
pids=()
debs=$(mktemp -d /tmp/kalvo-debs.XXXXXX)
cleanup() {
  local rc=$? i
  rm -rf "$debs"
  for p in "${pids[@]}"; do kill -TERM -- "-$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" || echo "package-check.sh: could not unmount ${mounted[i]}" >&2
  done
  step ""
  echo "== package-check times"
  printf '%s\n' "${times[@]}"
  echo "total: $(($(date +%s) - t0)) s"
  if [ $rc -eq 0 ]; then echo "package-check: PASSED"; else echo "package-check: FAILED ($rc)" >&2; fi
  exit $rc
}
trap cleanup EXIT
fail() { echo "package-check.sh: $1" >&2; exit 1; }

step "packages"
# What the packages hold, and nothing of the tests or benchmarks.
cmake --build "$build" --target kalvo-demo kalvo-db kalvo-design classes resources db web web_testing core \
  admin password policy >/dev/null
(cd "$build" && cpack -G DEB -B "$debs/cpack" >/dev/null)
mv "$debs"/cpack/*.deb "$debs"/cpack/*.ddeb "$debs/"
rm -rf "$debs/cpack"
dev=$(cd "$debs" && ls libkalvo-iw-security-dev_*.deb)
tools=$(cd "$debs" && ls kalvo-iw-security-tools_*.deb)
ls -l "$debs"

step "debootstrap"
if ! command -v debootstrap >/dev/null 2>&1; then
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends debootstrap
fi
mirror=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null |
  grep -oE '(https?|ftp)://[^ ]+/debian/?( |$)' | grep -v -- '-security' | head -n 1 | tr -d ' ' || true)
mirror=${mirror:-http://deb.debian.org/debian}
echo "package-check: mirror $mirror"
debootstrap --variant=minbase bookworm "$dir" "$mirror" >"$debs/debootstrap.log" 2>&1 ||
  { tail -20 "$debs/debootstrap.log" >&2; fail "debootstrap failed"; }
mkdir -p "$dir/root/debs"
cp "$debs/$dev" "$debs/$tools" "$dir/root/debs/"

step "apt settings"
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
cp -L /etc/resolv.conf "$dir/etc/resolv.conf" 2>/dev/null || true
for m in proc sys dev dev/pts dev/shm; do mkdir -p "$dir/$m"; done
mount -t proc proc "$dir/proc" && mounted+=("$dir/proc")
mount --bind /sys "$dir/sys" && mounted+=("$dir/sys")
mount --bind /dev "$dir/dev" && mounted+=("$dir/dev")
mount --bind /dev/pts "$dir/dev/pts" && mounted+=("$dir/dev/pts")
mount -t tmpfs -o mode=1777 shm "$dir/dev/shm" && mounted+=("$dir/dev/shm")

in_root() { chroot "$dir" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 \
              TERM="${TERM:-dumb}" DEBIAN_FRONTEND=noninteractive "$@"; }
in_root apt-get update >/dev/null

step "apt-get install the two packages"
before=$(in_root dpkg-query -W -f='${Package}\n' | sort)
in_root /bin/sh -c "cd /root/debs && apt-get install -y --no-install-recommends ./$dev ./$tools" >"$dir/root/apt.log" 2>&1 ||
  { tail -30 "$dir/root/apt.log" >&2; fail "apt-get could not install the packages"; }
added=$(comm -13 <(echo "$before") <(in_root dpkg-query -W -f='${Package}\n' | sort) | wc -l)
echo "package-check: apt installed the two packages and $((added - 2)) they depend on"
for p in libkalvo-iw-security-dev kalvo-iw-security-tools; do
  for f in copyright changelog.Debian.gz; do
    [ -f "$dir/usr/share/doc/$p/$f" ] || fail "/usr/share/doc/$p/$f is missing"
  done
done

step "a compiler and CMake"
in_root apt-get install -y --no-install-recommends g++ cmake make >"$dir/root/apt-tools.log" 2>&1 ||
  { tail -30 "$dir/root/apt-tools.log" >&2; fail "apt-get could not install g++ and cmake"; }

# serve <log> <command>...: starts a program of the root in the background and waits for its
# address; sets url. check_page <url> <text>: the first page answers 200 and holds the text.
serve() {
  local log=$1
  shift
  setsid chroot "$dir" /usr/bin/env -i HOME=/root PATH=/usr/bin:/bin LANG=C.UTF-8 "$@" >"$log" 2>&1 &
  pids+=($!)
  url=
  for _ in $(seq 1 300); do
    url=$(grep -oE 'Listening on http://[^ ]+/' "$log" | head -n 1 | sed 's/^Listening on //' || true)
    [ -z "$url" ] || return 0
    kill -0 "${pids[-1]}" 2>/dev/null || { cat "$log" >&2; fail "$* ended early"; }
    sleep 0.1
  done
  cat "$log" >&2
  fail "$* did not start listening"
}
check_page() {
  local page
  page=$(curl -s --max-time 30 -w '\n%{http_code}' "$1" || true)
  [ "$(tail -n 1 <<<"$page")" = 200 ] || fail "$1 did not answer 200"
  grep -qF -- "$2" <<<"$page" || fail "$1 lacks $2"
}
stop_last() { kill -TERM -- "-${pids[-1]}" 2>/dev/null || true; wait "${pids[-1]}" 2>/dev/null || true; unset 'pids[-1]'; }

step "examples"
mkdir -p "$dir/root/examples"
cp -a "$repo"/examples/. "$dir/root/examples/"
built=0
for cm in "$dir"/root/examples/*/CMakeLists.txt; do
  name=$(basename "$(dirname "$cm")")
  in_root cmake -S "/root/examples/$name" -B "/root/build-$name" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" >"$dir/root/cmake-$name.log" 2>&1 ||
    { cat "$dir/root/cmake-$name.log" >&2; fail "examples/$name does not configure on the installed package"; }
  in_root cmake --build "/root/build-$name" -j "${CMAKE_BUILD_PARALLEL_LEVEL:-3}" >"$dir/root/build-$name.log" 2>&1 ||
    { cat "$dir/root/build-$name.log" >&2; fail "examples/$name does not build on the installed package"; }
  for exe in $(find "$dir/root/build-$name" -maxdepth 1 -type f -executable); do
    prog=/root/build-$name/$(basename "$exe")
    echo "package-check: examples/$name built $(basename "$exe") ($(($(stat -c %s "$exe") / 1024 / 1024)) MB)"
    serve "$dir/root/run-$name.log" KALVO_ADMIN_PASSWORD="example-$RANDOM-$RANDOM" "$prog" "/root/$name.db" 0
    check_page "$url" "<title>Sign in</title>"
    echo "package-check: examples/$name answers $url"
    stop_last
    built=$((built + 1))
  done
done
[ "$built" -gt 0 ] || fail "no example was built"
in_root /bin/sh -c 'g++ -Wall -Wextra -Werror -O2 -o /root/minimal-pc /root/examples/minimal/main.cpp $(pkg-config --cflags --libs kalvo-iw-security)' ||
  fail "examples/minimal does not build with pkg-config"
serve "$dir/root/run-minimal-pc.log" KALVO_ADMIN_PASSWORD="example-$RANDOM-$RANDOM" /root/minimal-pc /root/minimal-pc.db 0
check_page "$url" "<title>Sign in</title>"
stop_last
echo "package-check: examples/minimal built with pkg-config answers too"

step "tools"
in_root env KALVO_ADMIN_PASSWORD='the first password' kalvo-db init --db /root/tools.db >/dev/null
echo 'a recovered password' | in_root kalvo-db set-password --db /root/tools.db admin >/dev/null
echo 'a recovered password' | in_root kalvo-db login --db /root/tools.db --user admin >/dev/null ||
  fail "kalvo-db set-password did not recover the administrator"
serve "$dir/root/demo.log" kalvo-demo --db /root/demo.db --port 0
check_page "$url" "<title>Sign in - Kalvo IW Security</title>"
stop_last
echo "package-check: kalvo-demo answers its sign-in page"
mkdir -m 700 "$dir/root/xdg"
palette=$(in_root env QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR=/root/xdg kalvo-design palette) ||
  fail "kalvo-design palette failed"
grep -qx "  TvexIWSecurityDlg" <<<"$palette" || fail "kalvo-design's palette lacks the security dialog: $palette"
echo "package-check: kalvo-design lists its palette"
