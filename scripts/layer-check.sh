#!/usr/bin/env bash
# layer-check.sh [SOURCE_DIR]: fails when an include runs upward through the layers, or when a
# header that is internal to its folder is included from outside that folder.
#   platform/classes, resources  <  platform/db  <  platform/web, platform/desktop, platform/ide
#   <  core-contract  <  admin, password, policy  <  design  <  apps  (tests, bench, examples, fuzz:
#   anything)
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

# Headers for their own folder only (they are not installed either).
internal=(platform/db/DbText.h platform/db/DriverErrors.h)

bad=0
while IFS= read -r file; do
  from=$(rank "$file")
  [ "$from" = 9 ] && continue
  while IFS= read -r inc; do
    to=$(rank "$inc")
    if [ "$to" != 9 ] && [ "$to" -gt "$from" ]; then
      echo "$file includes $inc, a higher layer" >&2
      bad=1
    fi
    for h in "${internal[@]}"; do
      if [ "$inc" = "$h" ] && [ "$(dirname "$file")" != "$(dirname "$h")" ]; then
        echo "$file includes $inc, internal to $(dirname "$h")" >&2
        bad=1
      fi
    done
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done < <(git ls-files -co --exclude-standard -- '*.h' '*.cpp' 2>/dev/null || find . -name '*.h' -o -name '*.cpp')
[ "$bad" = 0 ] && echo "layer-check: every include runs downward"
exit "$bad"
