#!/usr/bin/env bash
# Installs with DESTDIR into a temporary root, checks the layout, and runs the installed programs there
# with a fresh HOME: gleaner-cli on the sample site (served on 127.0.0.1), gleaner's first start.
#   install-layout.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
root=$(mktemp -d)
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  rm -rf "$root"
}
trap cleanup EXIT
fail() { echo "install-layout: $*" >&2; exit 1; }

DESTDIR="$root" cmake --install "$build" --prefix /usr >/dev/null
usr="$root/usr"
for f in bin/gleaner bin/gleaner-cli lib/gleaner/libvcode.so lib/gleaner/libgleaner-browser.so \
         share/gleaner/zived.cds share/gleaner/采集配置.txt share/applications/gleaner.desktop \
         share/icons/hicolor/scalable/apps/gleaner.svg share/man/man1/gleaner-cli.1; do
  [ -f "$usr/$f" ] || fail "missing $f"
done
cmp -s "$usr/share/gleaner/采集配置.txt" "$source/samples/program/采集配置.txt" || fail "the sample rules file differs"
for program in gleaner gleaner-cli; do
  path=$(readelf -d "$usr/bin/$program" | sed -n 's/.*(R.*PATH).*\[\(.*\)\]/\1/p')
  [ "$path" = '$ORIGIN/../lib/gleaner' ] || fail "$program has the run path '$path'"
done
desktop-file-validate "$usr/share/applications/gleaner.desktop" || fail "the .desktop file is not valid"
warnings=$(preconv "$usr/share/man/man1/gleaner-cli.1" | groff -man -Tutf8 -ww -z 2>&1)
[ -z "$warnings" ] || fail "the manual page: $warnings"

# The sample site on a free loopback port; the site and the sample rules name port 8765.
port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cp -r "$source/samples/site" "$root/site"
find "$root/site" -name '*.html' -exec sed -i "s/127\.0\.0\.1:8765/127.0.0.1:$port/g" {} +
/usr/bin/python3 -m http.server --bind 127.0.0.1 "$port" --directory "$root/site" >/dev/null 2>&1 &
server_pid=$!
for _ in $(seq 100); do
  "$usr/bin/gleaner-cli" get "http://127.0.0.1:$port/index.html" >/dev/null 2>&1 && break
  sleep 0.1
done

home="$root/home"
work="$root/work"
mkdir -p "$home" "$work"
sed "s/:8765/:$port/g" "$usr/share/gleaner/采集配置.txt" >"$work/采集配置.txt"
clean_env=(env -i "HOME=$home" "PATH=/usr/bin:/bin" "LANG=C.UTF-8")
status=0
(cd "$work" && "${clean_env[@]}" "$usr/bin/gleaner-cli" run >"$root/out" 2>"$root/err") || status=$?
rows=$(wc -l <"$root/out")
[ "$status" -eq 0 ] || fail "gleaner-cli run ended with $status: $(tail -3 "$root/err")"
[ "$rows" -eq 50 ] || fail "gleaner-cli run printed $rows rows, not 50: $(tail -3 "$root/err")"
[ -n "$(ls "$work/下载网页/news")" ] || fail "no page saved below the current directory"
[ -z "$(ls -A "$home")" ] || fail "gleaner-cli wrote in HOME: $(ls -A "$home")"

# Without the browser module a browser run names the file it looked for.
mv "$usr/lib/gleaner/libgleaner-browser.so" "$root/module.so"
status=0
"${clean_env[@]}" "$usr/bin/gleaner-cli" --dir "$work" run --publish >/dev/null 2>"$root/err" || status=$?
[ "$status" -eq 1 ] || fail "a browser run without the module ended with $status"
grep -q 'lib/gleaner/libgleaner-browser.so' "$root/err" || fail "no file named: $(cat "$root/err")"
mv "$root/module.so" "$usr/lib/gleaner/libgleaner-browser.so"

# gleaner's first start: its folder under /usr is not the user's, so it works in ~/.local/share/gleaner,
# made now with the samples.
gui_env=("${clean_env[@]}" QT_QPA_PLATFORM=offscreen "QTWEBENGINE_CHROMIUM_FLAGS=--no-sandbox --disable-gpu")
"${gui_env[@]}" "$usr/bin/gleaner" >/dev/null 2>&1 &
gui_pid=$!
folder="$home/.local/share/gleaner"
for _ in $(seq 300); do
  [ -d "$folder/下载网页" ] && break
  kill -0 "$gui_pid" 2>/dev/null || break
  sleep 0.1
done
kill "$gui_pid" 2>/dev/null || fail "gleaner ended at its start"
wait "$gui_pid" 2>/dev/null || true
cmp -s "$folder/采集配置.txt" "$usr/share/gleaner/采集配置.txt" || fail "no sample rules file in $folder"
cmp -s "$folder/zived.cds" "$usr/share/gleaner/zived.cds" || fail "no zived.cds in $folder"
[ -d "$folder/下载网页" ] || fail "gleaner did not start in $folder"
[ ! -e "$usr/bin/下载网页" ] || fail "gleaner wrote beside itself"

# An XDG_DATA_HOME that cannot hold a folder is said, and gleaner ends.
touch "$root/not-a-folder"
status=0
timeout 60 "${gui_env[@]}" "XDG_DATA_HOME=$root/not-a-folder" "$usr/bin/gleaner" >/dev/null 2>"$root/err" || status=$?
[ "$status" -eq 1 ] || fail "gleaner with an unusable XDG_DATA_HOME ended with $status"
grep -q "not-a-folder/gleaner" "$root/err" || fail "the folder is not named: $(cat "$root/err")"
echo "install-layout: ok"
