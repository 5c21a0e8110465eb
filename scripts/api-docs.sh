#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# api-docs.sh [OUT_DIR]: makes the API reference of the installed headers with Doxygen (Debian's
# doxygen; docs/api/Doxyfile) in OUT_DIR (default build/api; open OUT_DIR/html/index.html) and
# fails when Doxygen warns, so that a comment Doxygen misreads is mended where it is written.
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/api}
command -v doxygen >/dev/null 2>&1 || { echo "api-docs.sh: doxygen is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)
version=$(sed -nE 's/^project\(KalvoIWSecurity VERSION ([0-9.]+) .*/\1/p' CMakeLists.txt)
KALVO_API_OUT=$out KALVO_VERSION=$version doxygen docs/api/Doxyfile
if [ -s "$out/warnings.txt" ]; then
  cat "$out/warnings.txt" >&2
  echo "api-docs.sh: Doxygen warned $(wc -l <"$out/warnings.txt") times (above)" >&2
  exit 1
fi
echo "api-docs: $out/html/index.html"
