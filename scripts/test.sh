#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Runs every test: the GoogleTest suites on a normal and on a sanitizer build (SQLite and a private
# PostgreSQL server), the HTTP server's suite under ThreadSanitizer, clang's check of the annotated
# locking, the installed package and the API reference's warnings, then the browser tests in
# Chromium. Exits non-zero on any failure.
# Each phase prints its time and is stopped by `timeout` when it runs far longer than it should,
# so that a hung phase shows in the log as such.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

status=0
summary=()
times=()

# phase [--foreground] <name> <limit> <command>...: runs one phase under a time limit and records
# its time. Returns the command's status (124 when the limit was reached). --foreground keeps the
# terminal for the command (sudo may ask for a password during setup).
phase() {
  local fg=()
  if [ "$1" = --foreground ]; then fg=(--foreground); shift; fi
  local name=$1 limit=$2 start rc=0
  shift 2
  echo "== $name (limit $limit)"
  start=$(date +%s)
  timeout "${fg[@]}" -k 30s "$limit" "$@" || rc=$?
  local took=$(($(date +%s) - start))
  if [ $rc -eq 124 ] || [ $rc -eq 137 ]; then
    echo "== $name: stopped after ${took} s, over its limit of $limit" >&2
    times+=("$name: ${took} s (TIMED OUT)")
  else
    echo "== $name: ${took} s"
    times+=("$name: ${took} s")
  fi
  return $rc
}

# A failed setup or build ends the run at once; there is nothing to test then.
must() {
  local name=$1
  [ "$name" != --foreground ] || name=$2
  if ! phase "$@"; then
    echo "test.sh: $name failed" >&2
    printf '%s\n' "${times[@]}" >&2
    exit 1
  fi
}

must --foreground setup 30m scripts/setup.sh
must "build normal" 45m scripts/build.sh normal
must "build asan" 45m scripts/build.sh asan
must "build tsan" 20m scripts/build.sh tsan

# A private PostgreSQL server for the PostgreSQL suites, stopped whatever happens.
pgdir=$(mktemp -d /tmp/kalvo-pg.XXXXXX)
cleanup() { scripts/pg-server.sh stop "$pgdir" >/dev/null 2>&1 || true; rm -rf "$pgdir"; }
trap cleanup EXIT
pgenv=$(timeout 2m scripts/pg-server.sh start "$pgdir")
eval "$pgenv"
export KALVO_PG_DSN

# run_ctest <build dir> <limit> [ctest arguments]: one ctest run, its closing line in the summary.
run_ctest() {
  local dir=$1 limit=$2 log
  shift 2
  log=$(mktemp)
  # tee runs inside the limited phase, so the log is complete when the phase returns.
  if phase "ctest $dir" "$limit" env \
       ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
       UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
       TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
       bash -c 'log=$1; shift; ctest "$@" 2>&1 | tee "$log"; exit "${PIPESTATUS[0]}"' _ "$log" \
         --test-dir "$dir" --output-on-failure -j2 --timeout 600 "$@"
  then :; else status=1; fi
  grep -q "tests passed" "$log" || status=1
  grep -qE "[1-9][0-9]* tests failed|Errors while running CTest|No tests were found" "$log" && status=1
  local line
  line=$(grep -E 'tests passed' "$log" | tail -n 1 || true)
  summary+=("$dir: ${line:-no result (see above)}")
  rm -f "$log"
}
run_ctest build 20m
run_ctest build-asan 30m
# Only the suites that run the server and the gate on several threads are built and run under
# ThreadSanitizer.
run_ctest build-tsan 10m -R '^(HttpTest|Concurrency|Compression|CompressionHttp)\.'

# The locking contracts of the session units, checked by clang (-Wthread-safety -Werror).
if phase "thread safety" 5m scripts/thread-safety-check.sh; then
  summary+=("thread safety: annotated units clean")
else
  status=1
  summary+=("thread safety: FAILED")
fi

# The parsers that face the outside, each fuzzed for a bounded time (fuzz.sh builds build-fuzz).
if phase "fuzz smoke" 20m scripts/fuzz.sh --smoke 30; then
  summary+=("fuzz smoke: passed")
else
  status=1
  summary+=("fuzz smoke: FAILED")
fi

# The package as others use it: installed into a temporary prefix, the example built against it
# and asked for its first page, and the Debian packages' contents and dependencies.
if phase "installed package" 10m scripts/example-check.sh build; then
  summary+=("installed package: example and Debian packages checked")
else
  status=1
  summary+=("installed package: FAILED")
fi

# The API reference from the headers' comments (a few seconds): any Doxygen warning fails it.
if phase "api reference" 5m scripts/api-docs.sh build/api; then
  summary+=("api reference: no Doxygen warnings")
else
  status=1
  summary+=("api reference: FAILED")
fi

if [ -f e2e/run.mjs ]; then
  if phase "browser tests" 30m node e2e/run.mjs --build "$root/build"; then
    summary+=("browser tests: passed")
  else
    status=1
    summary+=("browser tests: FAILED")
  fi
fi

echo
echo "== times"
printf '%s\n' "${times[@]}"
echo
echo "== summary"
printf '%s\n' "${summary[@]}"
exit $status
