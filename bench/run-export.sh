#!/usr/bin/env bash
# Export benchmark: builds export_bench and runs it (.xls, .xlsx and CSV exports; the .xlsx row
# limit), then has LibreOffice convert the same 200,000 rows from CSV to .xlsx, timed with its peak
# memory. LibreOffice is the yardstick only; it is installed here, not by scripts/install-deps.
# Usage: bash bench/run-export.sh [BUILD_DIR]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
lock=${GLEANER_BUILD_LOCK:-/tmp/gleaner-build.lock}

if ! command -v soffice >/dev/null; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends libreoffice-calc-nogui
fi

cd "$root"
flock "$lock" cmake --build "$build" -j2 --target export_bench
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/bin/export_bench" --csv="$work/rows.csv" "${@:2}"

# CSV import options: comma, double quote, UTF-8 (76), from line 1. A private profile, so a first
# start's set-up is not in the figure: one warm-up conversion of a small file first.
profile="-env:UserInstallation=file://$work/profile"
head -c 2000 "$work/rows.csv" | head -n 5 > "$work/warm.csv"
soffice "$profile" --headless --infilter=CSV:44,34,76,1 --convert-to xlsx --outdir "$work/out" "$work/warm.csv" >/dev/null
for run in 1 2; do
  rm -f "$work/out/rows.xlsx"
  /usr/bin/time -f "LibreOffice CSV -> xlsx, run $run: %e s wall, %U s user + %S s system, peak %M KiB" \
    soffice "$profile" --headless --infilter=CSV:44,34,76,1 --convert-to xlsx --outdir "$work/out" "$work/rows.csv" \
    >/dev/null
done
ls -l "$work/out/rows.xlsx" | awk '{printf "LibreOffice file: %.1f MiB\n", $5 / 1048576}'
