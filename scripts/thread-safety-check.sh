#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# thread-safety-check.sh: compiles the units whose locking is annotated (platform/classes/Mutex.h)
# with clang's -Wthread-safety -Werror, so that a field read without the lock that guards it, or a
# function called without the lock it requires, fails here. Only a syntax pass: nothing is linked,
# the normal build makes the objects. Needs clang++ (scripts/setup.sh installs it).
set -euo pipefail
cd "$(dirname "$0")/.."
units=(
  platform/classes/Rtti.cpp
  platform/classes/Resources.cpp
  platform/web/server/SessionStore.cpp
  platform/web/server/EventGate.cpp
  platform/web/ServerController.cpp
)
# The project's headers are included as <kalvo/...>: kalvo/ is the source root.
include_root=$(mktemp -d)
trap 'rm -rf "$include_root"' EXIT
ln -s "$PWD" "$include_root/kalvo"
status=0
for u in "${units[@]}"; do
  clang++ -std=c++20 -fsyntax-only -I"$include_root" -Wall -Wextra -Wthread-safety -Wthread-safety-beta -Werror "$u" ||
    status=1
done
if [ $status -eq 0 ]; then echo "thread-safety-check: ${#units[@]} units clean"; fi
exit $status
