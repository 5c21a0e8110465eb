#!/usr/bin/env bash
# example-check.sh [BUILD_DIR]: installs the built package into a temporary prefix, builds
# examples/minimal against that copy alone (find_package(KalvoIWSecurity), and pkg-config), starts it on a new
# SQLite file and checks that its first page answers; then makes the Debian package (cpack -G DEB)
# and checks its contents with dpkg-deb.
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
for f in include/kalvo/platform/db/DbText.h include/kalvo/platform/db/DriverErrors.h; do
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
deb=$(ls "$work"/deb/*.deb)
contents=$(dpkg-deb --contents "$deb")
for want in ./usr/bin/kalvo-demo ./usr/bin/kalvo-db ./usr/lib/libkalvo_core.a \
            ./usr/lib/cmake/KalvoIWSecurity/KalvoIWSecurityConfig.cmake \
            ./usr/lib/pkgconfig/kalvo-iw-security.pc ./usr/include/kalvo/admin/uIWSecDlg.h; do
  grep -qF -- " $want" <<<"$contents" || { echo "example-check: $(basename "$deb") lacks $want" >&2; exit 1; }
done
dpkg-deb --field "$deb" Package Depends | grep -q "^Package: kalvo-iw-security" ||
  { echo "example-check: the package's control fields" >&2; exit 1; }
grep -q "prefix=/usr$" <(dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/lib/pkgconfig/kalvo-iw-security.pc) ||
  { echo "example-check: the packaged pkg-config file does not name /usr" >&2; exit 1; }
echo "example-check: $(basename "$deb") holds the programs, libraries, headers and package files"
