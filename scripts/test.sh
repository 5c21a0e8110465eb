#!/usr/bin/env bash
# Runs every test: the GoogleTest suites on a normal and on a sanitizer build (SQLite and a private
# PostgreSQL server), then the browser tests in Chromium. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

scripts/setup.sh
scripts/build.sh normal
scripts/build.sh asan

# A private PostgreSQL server for the PostgreSQL suites, stopped whatever happens.
pgdir=$(mktemp -d /tmp/kalvo-pg.XXXXXX)
cleanup() { scripts/pg-server.sh stop "$pgdir" >/dev/null 2>&1 || true; rm -rf "$pgdir"; }
trap cleanup EXIT
eval "$(scripts/pg-server.sh start "$pgdir")"
export KALVO_PG_DSN

status=0
summary=()
run_ctest() {
  local dir=$1 log
  log=$(mktemp)
  if ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
     ctest --test-dir "$dir" --output-on-failure -j2 2>&1 | tee "$log"; then :; else status=1; fi
  grep -q "tests passed" "$log" || status=1
  grep -qE "[1-9][0-9]* tests failed|Errors while running CTest" "$log" && status=1
  summary+=("$dir: $(grep -E 'tests passed' "$log" | tail -n 1)")
  rm -f "$log"
}
run_ctest build
run_ctest build-asan

if [ -f e2e/run.mjs ]; then
  if node e2e/run.mjs --build "$root/build"; then summary+=("browser tests: passed"); else
    status=1; summary+=("browser tests: FAILED"); fi
fi

echo
echo "== summary"
printf '%s\n' "${summary[@]}"
exit $status
