#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# setup.sh [all|demo]: installs what the project needs on a Debian 12 machine, only what is missing.
#   all   (default) everything: the build, the private PostgreSQL server, Chromium, Node and npm
#         and the browser test packages (e2e/node_modules, reinstalled when it differs from the lock)
#   demo  only what building and running the demo needs: no Chromium, Node or npm, no npm registry
# Every Debian and npm package the project uses is listed here and nowhere else.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-all}
case "$mode" in all|demo) ;; *) echo "setup.sh: unknown mode $mode (all or demo)" >&2; exit 2 ;; esac

# The normal build tree holds the demo, the tools, the tests and the benchmarks, so the demo needs
# the test and benchmark libraries too.
BUILD_PACKAGES=(
  cmake ninja-build g++ pkg-config
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  libsqlite3-dev
  libpq-dev
  libsodium-dev
  libicu-dev
  libboost1.81-dev
  nlohmann-json3-dev
  zlib1g-dev  # compressed answers
  libsystemd-dev  # the demo tells systemd when it is ready and when it drains (sd_notify)
  libcsv-dev  # bulk import and export
  libcli11-dev  # kalvo-db's command line
  libzip-dev  # the export page's zip download
  liboath-dev  # one-time codes of the second factor
  libqrencode-dev  # the second factor's QR code
  libpwquality-dev cracklib-runtime  # password quality (cracklib-runtime: the dictionary)
  qt6-base-dev  # the desktop layer and the design tool
)
TEST_PACKAGES=(
  sqlite3
  postgresql
  chromium
  fonts-dejavu-core  # text in the offscreen desktop tests
  fonts-liberation2  # metric-compatible fallback for the pages' Tahoma layout (demo and browser tests)
  nginx
  clang libclang-rt-14-dev  # the fuzz targets (libFuzzer's runtime), the thread-safety check
  dpkg-dev file  # the Debian packages: dpkg-shlibdeps reads the programs' run-time dependencies
  doxygen  # the API reference (scripts/api-docs.sh)
  oathtool  # the browser test of the second factor computes its codes
)
# Installed only when the command is missing: a Node from outside Debian is used as it is.
NODE_PACKAGE=nodejs
NPM_PACKAGE=npm
# npm packages: e2e/package.json and e2e/package-lock.json (playwright-core, no browser download;
# axe-core, the accessibility checker the browser tests run in each page; lighthouse, its audits
# of each page). No "overrides": Debian 12's npm 9.2 cannot read one that meets a dependency named
# by a dist-tag, as lighthouse's trace engine names two ("latest").

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

wanted=("${BUILD_PACKAGES[@]}")
[ "$mode" = demo ] || wanted+=("${TEST_PACKAGES[@]}")
missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ "$mode" = all ]; then
  command -v node >/dev/null 2>&1 || missing+=("$NODE_PACKAGE")
  command -v npm >/dev/null 2>&1 || missing+=("$NPM_PACKAGE")
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  as_root apt-get update
  as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

[ "$mode" = all ] || exit 0
[ -f e2e/package-lock.json ] || exit 0

for c in node npm; do
  if ! command -v "$c" >/dev/null 2>&1; then
    echo "setup: $c not found after installing; the browser tests need Node and npm" >&2
    exit 1
  fi
done

# The oldest Node that every locked package accepts (their "engines" entries of the form >=X.Y.Z;
# the few written otherwise, such as ">=16 || 14 >=14.17", ask for less).
# Checked here because npm ci only warns, and the browser tests would then fail one by one.
need=$(node -e '
  var lock = JSON.parse(require("fs").readFileSync("e2e/package-lock.json", "utf8"));
  var best = [0, 0, 0];
  Object.keys(lock.packages || {}).forEach(function (k) {
    var e = lock.packages[k].engines;
    var m = e && typeof e.node === "string" && /^\s*>=\s*v?(\d+)(?:\.(\d+))?(?:\.(\d+))?\s*$/.exec(e.node);
    // Other forms (alternatives with ||, wildcards) in the lock file accept every Node from 16 on.
    if (!m) return;
    var v = [+m[1], +(m[2] || 0), +(m[3] || 0)];
    for (var i = 0; i < 3; i++) { if (v[i] !== best[i]) { if (v[i] > best[i]) best = v; break; } }
  });
  console.log(best.join("."));
')
have=$(node -p 'process.versions.node')
if ! node -e '
  var a = process.argv[1].split(".").map(Number), b = process.argv[2].split(".").map(Number);
  for (var i = 0; i < 3; i++) if (a[i] !== b[i]) process.exit(a[i] > b[i] ? 0 : 1);
' "$have" "$need"; then
  echo "setup: Node $have at $(command -v node) is too old: the browser test packages need Node $need or newer" >&2
  exit 1
fi

# Browser tests drive Debian's chromium through playwright-core; no browser is ever downloaded.
# The install is kept only while it was made from the lock file as it is now.
stamp=e2e/node_modules/.kalvo-lock.sha256
lock_hash=$(sha256sum e2e/package-lock.json | cut -d' ' -f1)
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$lock_hash" ]; then
  echo "setup: installing the browser test packages (e2e/package-lock.json)"
  if ! (cd e2e && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund); then
    # Lighthouse's trace engine asks for the "latest" of two packages, and newer npm releases
    # compare the lock with what the registry calls latest now: a release of either puts the lock
    # out of step. The tests then get the packages by package.json's ranges; the lock wants
    # refreshing (cd e2e && npm install --package-lock-only).
    echo "setup: npm ci refused e2e/package-lock.json; installing by e2e/package.json's ranges" >&2
    (cd e2e && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm install --no-package-lock --no-audit --no-fund)
  fi
  echo "$lock_hash" >"$stamp"
fi
