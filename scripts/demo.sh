#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# demo.sh [--port N] [--db PATH] [--pg CONNINFO] [--bind ADDR]: installs what is missing, builds,
# and starts the demo web application (SQLite file var/demo.db unless told otherwise).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh demo
# Only the demo and the database tool (its password recovery) of the normal tree: the tests and
# benchmarks are built by scripts/test.sh.
scripts/build.sh normal kalvo-demo kalvo-db
mkdir -p var
args=("$@")
have_db=0
for a in "${args[@]}"; do case "$a" in --db|--pg) have_db=1 ;; esac; done
[ $have_db -eq 1 ] || args+=(--db var/demo.db)
exec build/apps/demo/kalvo-demo "${args[@]}"
