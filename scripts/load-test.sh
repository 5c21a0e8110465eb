#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# load-test.sh [options]: hostile sign-ins against a demo on a temporary database (built in build/);
# prints the server's memory before and after and whether a new visitor still gets the sign-in page.
# Options go to e2e/load/hostile-signin.mjs (--count, --concurrency, --name-bytes, --max-growth-mb).
# Then times a static file while sign-ins wait on a locked SQLite database.
# Not part of scripts/test.sh: 10,000 attempts take minutes.
set -euo pipefail
cd "$(dirname "$0")/.."
node e2e/load/hostile-signin.mjs --build "$PWD/build" "$@"
# A static file while writers wait on a locked database (the I/O threads never wait on handlers).
node e2e/load/locked-database.mjs --build "$PWD/build"
