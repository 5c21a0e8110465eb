#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# layer-check.sh [SOURCE_DIR]: fails when an include runs upward through the layers, or when a
# header of a layer's back room is included from outside its layer.
#   platform/classes, resources  <  platform/db  <  platform/web, platform/desktop, platform/ide
#   <  core-contract  <  admin, password, policy  <  design  <  apps  (tests, bench, examples, fuzz:
#   anything)
# Back rooms: a header under X/server/ or X/internal/ is for X and its subfolders only; the
# project's headers are included as <kalvo/...>, never by a quoted path.
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

rank() {
  case "$1" in
    platform/classes/*|resources/*) echo 0 ;;
    platform/db/*) echo 1 ;;
    platform/web/*|platform/desktop/*|platform/ide/*) echo 2 ;;
    core-contract/*) echo 3 ;;
    admin/*|password/*|policy/*) echo 4 ;;
    design/*) echo 5 ;;
    apps/*) echo 6 ;;
    *) echo 9 ;;
  esac
}

# The layer a back-room header belongs to ("platform/web" for platform/web/server/X.h), or nothing.
owner() {
  case "$1" in
    */server/*) echo "${1%%/server/*}" ;;
    */internal/*) echo "${1%%/internal/*}" ;;
  esac
}

bad=0
while IFS= read -r file; do
  from=$(rank "$file")
  [ "$from" = 9 ] && continue
  if grep -qE '^#include "(platform|core-contract|admin|password|policy|resources)/' "$file"; then
    echo "$file includes a project header by a quoted path (write <kalvo/...>)" >&2
    bad=1
  fi
  while IFS= read -r inc; do
    to=$(rank "$inc")
    if [ "$to" != 9 ] && [ "$to" -gt "$from" ]; then
      echo "$file includes $inc, a higher layer" >&2
      bad=1
    fi
    room=$(owner "$inc")
    if [ -n "$room" ] && [ "${file#"$room"/}" = "$file" ]; then
      echo "$file includes $inc, internal to $room" >&2
      bad=1
    fi
  done < <(sed -n 's/^#include <kalvo\/\([^>]*\)>.*/\1/p' "$file")
done < <(git ls-files -co --exclude-standard -- '*.h' '*.cpp' 2>/dev/null || find . -name '*.h' -o -name '*.cpp')
[ "$bad" = 0 ] && echo "layer-check: every include runs downward and no back room is entered from outside"
exit "$bad"
