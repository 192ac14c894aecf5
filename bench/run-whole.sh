#!/usr/bin/env bash
# Whole-process benchmarks: gleaner-cli beside Scrapy, curl and node, and beside itself without
# files (see bench/whole_process.py). Installs the anchors it lacks (python3-scrapy, curl, nodejs)
# with apt-get, builds gleaner-cli, bench-site and regex_bench, then runs every figure.
# Usage: bash bench/run-whole.sh [BUILD_DIR] [--repeat N] [FIGURE ...]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build
if [[ $# -gt 0 && $1 != -* && ! $1 =~ ^(twolevel|direct|undeclared|match|saving|fields)$ ]]; then
    build=$(cd "$1" && pwd)
    shift
fi
lock=${GLEANER_BUILD_LOCK:-/tmp/gleaner-build.lock}

missing=()
/usr/bin/python3 -c 'import scrapy' 2>/dev/null || missing+=(python3-scrapy)
command -v curl >/dev/null || missing+=(curl)
command -v node >/dev/null || missing+=(nodejs)
if ((${#missing[@]})); then
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

cd "$root"
flock "$lock" cmake --build "$build" -j2 --target gleaner-cli bench-site regex_bench
exec /usr/bin/python3 "$root/bench/whole_process.py" --build "$build" "$@"
