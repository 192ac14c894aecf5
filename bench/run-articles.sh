#!/usr/bin/env bash
# Article extraction benchmark: body F1 (4-token shingles) of `gleaner-cli extract` on a public data
# set with its own ground truth, beside readability-lxml measured on the same pages and the figures
# published for that set; processor time per page of both.
# Usage: bash bench/run-articles.sh [BUILD_DIR [DATA_DIR]]
# DATA_DIR: a copy of the article-extraction benchmark data set (ground-truth.json, html/*.html.gz),
# cloned there when missing.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build}
data=${2:-${XDG_CACHE_HOME:-$HOME/.cache}/gleaner-bench/article-extraction-benchmark}
lock=${GLEANER_BUILD_LOCK:-/tmp/gleaner-build.lock}
python=/usr/bin/python3

if [ ! -f "$data/ground-truth.json" ]; then
    mkdir -p "$(dirname "$data")"
    git clone --depth 1 https://github.com/scrapinghub/article-extraction-benchmark "$data"
fi
if ! "$python" -c 'import readability' 2>/dev/null; then
    apt-get install -y python3-readability >/dev/null
fi

pages=$(mktemp -d)
trap 'rm -rf "$pages"' EXIT
for f in "$data"/html/*.html.gz; do
    gunzip -c "$f" >"$pages/$(basename "$f" .gz)"
done
count=$(ls "$pages" | wc -l)

cd "$root"
flock "$lock" cmake --build "$build" -j2 --target gleaner-cli >/dev/null
# The pages of the set are UTF-8 and some do not say so.
/usr/bin/time -f '%U %S' -o "$pages/time" "$build/bin/gleaner-cli" extract --charset UTF-8 "$pages"/*.html >"$pages/gleaner.jsonl"
read -r user sys <"$pages/time"
echo "gleaner: $count pages, $(awk -v u="$user" -v s="$sys" -v n="$count" 'BEGIN{printf "%.2f", (u + s) * 1000 / n}') ms processor time a page (whole process)"
"$python" "$root/bench/readability_pages.py" "$pages"/*.html >"$pages/readability.jsonl"

echo "body F1 against the set's ground truth:"
printf '  gleaner            '; "$python" "$root/bench/article_f1.py" "$data/ground-truth.json" "$pages/gleaner.jsonl"
printf '  readability-lxml   '; "$python" "$root/bench/article_f1.py" "$data/ground-truth.json" "$pages/readability.jsonl"
cat <<'PUBLISHED'
published F1 on this set (its README): readability-lxml 0.922, Readability.js 0.947, go-readability 0.934,
  newspaper4k 0.949, news-please 0.948, trafilatura 2.0.0 0.958, go-trafilatura 0.960, rs-trafilatura 0.970
PUBLISHED
