#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# fuzz.sh [--smoke] [SECONDS]: builds the libFuzzer targets (build-fuzz: clang, address and
# undefined-behaviour sanitizers, leak checks) and runs each for SECONDS (default 600; with
# --smoke 30, the test command's bounded run). The corpus grows under var/fuzz/<target>/, seeded
# from fuzz/seeds/<target>/; an input that crashes, leaks, hangs or trips a sanitizer is kept as
# var/fuzz/crashes/<target>-..., the target's output in var/fuzz/<target>.log, and the run fails.
# KALVO_FUZZ_PARALLEL (default 3) targets run at once; KALVO_FUZZ_RUNS=N also ends each target
# after N inputs.
#
# Leaks: the smoke run checks after every input that grew the heap, which pins the input. The
# targets that go through the gate keep sessions from input to input on purpose, so that check
# would run after most of their inputs and cost nine tenths of the time; the longer runs check
# those targets once, at exit (LeakSanitizer still fails the run), and the others after each input.
set -euo pipefail
cd "$(dirname "$0")/.."

smoke=0
if [ "${1:-}" = "--smoke" ]; then
  smoke=1
  shift
fi
seconds=${1:-$([ "$smoke" = 1 ] && echo 30 || echo 600)}
parallel=${KALVO_FUZZ_PARALLEL:-3}
# The slowest first, so that the parallel runs end together.
TARGETS=(cookie http event formfile request_target dbtext utf8 multipart)
SESSION_TARGETS=" cookie http event request_target "

scripts/setup.sh
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DKALVO_FUZZ=ON -DKALVO_BENCH=OFF >/dev/null
cmake --build build-fuzz --target fuzz_targets

mkdir -p var/fuzz/crashes
run_one() {
  local t=$1 extra=()
  # HTTP inputs must be able to pass the target's 1 KiB header and 4 KiB body limits.
  [ "$t" = http ] && extra+=(-max_len=8192)
  [ -n "${KALVO_FUZZ_RUNS:-}" ] && extra+=(-runs="$KALVO_FUZZ_RUNS")
  if [ "$smoke" = 0 ] && [[ "$SESSION_TARGETS" == *" $t "* ]]; then extra+=(-detect_leaks=0); fi
  mkdir -p "var/fuzz/$t"
  local rc=0
  build-fuzz/fuzz/fuzz_"$t" -max_total_time="$seconds" -timeout=10 -print_final_stats=1 \
    -dict="fuzz/dict/$t.dict" -artifact_prefix="var/fuzz/crashes/$t-" "${extra[@]}" \
    "var/fuzz/$t" "fuzz/seeds/$t" >"var/fuzz/$t.log" 2>&1 || rc=$?
  echo "$rc" >"var/fuzz/$t.rc"
}

for t in "${TARGETS[@]}"; do
  rm -f "var/fuzz/$t.rc"
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do wait -n || true; done
  run_one "$t" &
done
wait

failed=0
for t in "${TARGETS[@]}"; do
  if [ "$(cat "var/fuzz/$t.rc" 2>/dev/null)" = 0 ]; then
    status=ok
  else
    status=FAILED
    failed=$((failed + 1))
  fi
  done_line=$(grep -E '^Done [0-9]+ runs in [0-9]+ second' "var/fuzz/$t.log" | tail -1 || true)
  runs=$(echo "$done_line" | awk '{print $2}')
  took=$(echo "$done_line" | awk '{print $5}')
  echo "fuzz: $t: ${runs:-?} runs in ${took:-?} s, $status"
  [ "$status" = ok ] || grep -m3 -E 'FINDING|ERROR|SUMMARY' "var/fuzz/$t.log" | sed 's/^/  /' || true
done
if [ "$failed" -gt 0 ]; then
  echo "fuzz: $failed of ${#TARGETS[@]} targets failed (inputs in var/fuzz/crashes/)"
  exit 1
fi
echo "fuzz: all ${#TARGETS[@]} targets passed"
