#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# example-check.sh [BUILD_DIR]: installs the built package into a temporary prefix, builds
# examples/minimal against that copy alone (find_package(KalvoIWSecurity), and pkg-config), starts it on a new
# SQLite file and checks that its first page answers; then makes the Debian packages (cpack -G DEB)
# and checks their contents and dependencies with dpkg-deb. scripts/package-check.sh installs them
# into a fresh Debian 12 root (minutes; not part of the test command).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=$(cd "${1:-build}" && pwd)
work=$(mktemp -d /tmp/kalvo-example.XXXXXX)
pid=
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

cmake --install "$build" --prefix "$work/prefix" >/dev/null
for f in lib/cmake/KalvoIWSecurity/KalvoIWSecurityConfig.cmake lib/pkgconfig/kalvo-iw-security.pc \
         lib/libkalvo_web.a include/kalvo/platform/web/ServerController.h; do
  [ -f "$work/prefix/$f" ] || { echo "example-check: $f is not installed" >&2; exit 1; }
done
for f in include/kalvo/platform/db/internal include/kalvo/platform/web/server include/kalvo/core-contract/desktop; do
  [ ! -e "$work/prefix/$f" ] || { echo "example-check: internal $f is installed" >&2; exit 1; }
done

# Only the installed copy: the source tree is not on any include path of the example.
cmake -S examples/minimal -B "$work/example" -G Ninja -DCMAKE_PREFIX_PATH="$work/prefix" \
  -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" >/dev/null
cmake --build "$work/example" >/dev/null
# The same program through pkg-config alone.
"${CXX:-c++}" -Wall -Wextra -Werror -o "$work/minimal-pc" examples/minimal/main.cpp \
  $(PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig" pkg-config --cflags --libs kalvo-iw-security)
KALVO_ADMIN_PASSWORD="example-$RANDOM-$RANDOM" "$work/example/kalvo-minimal" "$work/minimal.db" 0 \
  >"$work/out" 2>&1 &
pid=$!
for _ in $(seq 100); do grep -q "^Listening on" "$work/out" && break; sleep 0.1; done
url=$(sed -n 's/^Listening on //p' "$work/out")
[ -n "$url" ] || { echo "example-check: the example did not start:" >&2; cat "$work/out" >&2; exit 1; }
hostport=${url#http://}
hostport=${hostport%/}
exec 3<>"/dev/tcp/${hostport%:*}/${hostport#*:}"
printf 'GET / HTTP/1.1\r\nHost: %s\r\nConnection: close\r\n\r\n' "$hostport" >&3
page=$(cat <&3)
exec 3<&-
grep -q "^HTTP/1.1 200" <<<"$page" || { echo "example-check: GET / did not answer 200" >&2; exit 1; }
for want in "<title>Sign in</title>" 'id="edUserName"' 'type="password"' 'Sign In'; do
  grep -qF -- "$want" <<<"$page" || { echo "example-check: the sign-in page lacks $want" >&2; exit 1; }
done
echo "example-check: the example on the installed package answers $url"

(cd "$build" && cpack -G DEB -B "$work/deb" >/dev/null)
dev=$(ls "$work"/deb/libkalvo-iw-security-dev_*.deb)
tools=$(ls "$work"/deb/kalvo-iw-security-tools_*.deb)
dbgsym=$(ls "$work"/deb/kalvo-iw-security-tools-dbgsym_*.ddeb)
# has <deb> <path>...: the package holds each path.
has() {
  local deb=$1 contents
  shift
  contents=$(dpkg-deb --contents "$deb")
  for want in "$@"; do
    grep -qE -- " $want( |$)" <<<"$contents" || { echo "example-check: $(basename "$deb") lacks $want" >&2; exit 1; }
  done
}
has "$dev" ./usr/lib/libkalvo_core.a ./usr/lib/cmake/KalvoIWSecurity/KalvoIWSecurityConfig.cmake \
  ./usr/lib/pkgconfig/kalvo-iw-security.pc ./usr/include/kalvo/admin/uIWSecDlg.h \
  ./usr/share/doc/libkalvo-iw-security-dev/copyright ./usr/share/doc/libkalvo-iw-security-dev/changelog.Debian.gz
has "$tools" ./usr/bin/kalvo-demo ./usr/bin/kalvo-db ./usr/bin/kalvo-design \
  ./usr/share/doc/kalvo-iw-security-tools/copyright ./usr/share/doc/kalvo-iw-security-tools/changelog.Debian.gz
has "$dbgsym" './usr/lib/debug/.build-id/[0-9a-f]{2}/[0-9a-f]+\.debug'
dpkg-deb --contents "$dev" | grep -q " ./usr/bin/" && { echo "example-check: the -dev package holds programs" >&2; exit 1; }
# Each package names what it needs: the -dev one the -dev packages of its CMake and pkg-config
# files, the tools the run-time libraries their programs link.
depends() { dpkg-deb --field "$1" Depends | tr ',' '\n' | sed -E 's/^ *//; s/ .*//'; }
for want in libsqlite3-dev libpq-dev libsodium-dev libicu-dev libcsv-dev libzip-dev libboost1.81-dev nlohmann-json3-dev zlib1g-dev pkg-config; do
  depends "$dev" | grep -qx "$want" || { echo "example-check: $(basename "$dev") does not depend on $want" >&2; exit 1; }
done
for want in libc6 libsqlite3-0 libpq5 libsodium23 libicu72 zlib1g libqt6widgets6; do
  depends "$tools" | grep -qx "$want" || { echo "example-check: $(basename "$tools") does not depend on $want" >&2; exit 1; }
done
grep -q "prefix=/usr$" <(dpkg-deb --fsys-tarfile "$dev" | tar -xO ./usr/lib/pkgconfig/kalvo-iw-security.pc) ||
  { echo "example-check: the packaged pkg-config file does not name /usr" >&2; exit 1; }
# Debug information stays out of the libraries and programs (it is in the -dbgsym package).
mkdir "$work/unpacked"
dpkg-deb --extract "$dev" "$work/unpacked"
dpkg-deb --extract "$tools" "$work/unpacked"
if readelf -S "$work/unpacked/usr/lib/libkalvo_web.a" | grep -q '\.debug_info'; then
  echo "example-check: the packaged libkalvo_web.a holds debug information" >&2; exit 1
fi
file "$work/unpacked/usr/bin/kalvo-demo" | grep -q ', stripped' ||
  { echo "example-check: the packaged kalvo-demo is not stripped" >&2; exit 1; }
echo "example-check: $(basename "$dev") and $(basename "$tools") hold the libraries, programs and their papers"
