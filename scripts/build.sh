#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# build.sh [normal|asan|tsan] [TARGET...]: configures and builds one of the build trees (only the
# named targets and what they need, when targets are named).
#   normal  build/       everything (libraries, demo, tools, tests, benchmarks)
#   asan    build-asan/  everything but the benchmarks, with Address- and UndefinedBehaviorSanitizer
#   tsan    build-tsan/  only the programs whose tests run several threads (the HTTP server's),
#                        with ThreadSanitizer; scripts/test.sh runs just those suites there
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-normal}
[ $# -eq 0 ] || shift
targets=()
case "$kind" in
  normal) dir=build;      flags=(-DCMAKE_BUILD_TYPE=RelWithDebInfo) ;;
  asan)   dir=build-asan; flags=(-DCMAKE_BUILD_TYPE=Debug -DKALVO_SANITIZE=ON -DKALVO_BENCH=OFF) ;;
  tsan)   dir=build-tsan; flags=(-DCMAKE_BUILD_TYPE=Debug -DKALVO_SANITIZE_THREAD=ON -DKALVO_BENCH=OFF)
          targets=(--target web_tests) ;;
  *) echo "build.sh: unknown build kind $kind" >&2; exit 2 ;;
esac
for t in "$@"; do targets+=(--target "$t"); done
cmake -S . -B "$dir" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$dir" "${targets[@]}"
