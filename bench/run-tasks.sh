#!/usr/bin/env bash
# Many tasks through `gleaner-cli run --all` beside one process per task (see bench/tasks_all.py).
# Usage: bash bench/run-tasks.sh [BUILD_DIR] [tasks_all.py options]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$root/build
if [[ $# -gt 0 && $1 != -* ]]; then
    build=$(cd "$1" && pwd)
    shift
fi
lock=${GLEANER_BUILD_LOCK:-/tmp/gleaner-build.lock}
cd "$root"
flock "$lock" cmake --build "$build" -j2 --target gleaner-cli bench-site
exec /usr/bin/python3 "$root/bench/tasks_all.py" --build "$build" "$@"
