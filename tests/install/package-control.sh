#!/usr/bin/env bash
# Builds the two Debian packages with CPack and checks what their control files depend on.
#   package-control.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$(realpath "$1")
source=$(realpath "$2")
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
fail() { echo "package-control: $*" >&2; exit 1; }

(cd "$out" && cpack --config "$build/CPackConfig.cmake" -B "$out" >"$out/log" 2>&1) || fail "cpack: $(tail -5 "$out/log")"
cli=$(ls "$out"/gleaner-cli_*.deb)
gui=$(ls "$out"/gleaner_*.deb)
cli_depends=$(dpkg-deb -f "$cli" Depends)
gui_depends=$(dpkg-deb -f "$gui" Depends)
echo "gleaner-cli: $cli_depends"
echo "gleaner: $gui_depends"

has() { [[ ", $1," == *", $2"[\ ,]* ]]; }
for p in tesseract-ocr-eng libcurl4 libtesseract5 libpcre2-8-0; do
  has "$cli_depends" "$p" || fail "gleaner-cli does not depend on $p"
done
[[ "$cli_depends" != *libqt6* ]] || fail "gleaner-cli depends on Qt"
for p in gleaner-cli libqt6webenginewidgets6 libqt6widgets6 fonts-wqy-microhei qt6-translations-l10n; do
  has "$gui_depends" "$p" || fail "gleaner does not depend on $p"
done
# What is named by hand is a package of the project's own list.
for p in $(echo "$cli_depends, $gui_depends" | tr ',' '\n' | sed 's/(.*//; s/ //g'); do
  case "$p" in
    tesseract-ocr-eng|fonts-*|qt6-translations-l10n)
      grep -qw -- "$p" "$source/scripts/install-deps" || fail "$p is not in scripts/install-deps" ;;
  esac
done
cli_files=$(dpkg-deb -c "$cli")
gui_files=$(dpkg-deb -c "$gui")
grep -q '\./usr/bin/gleaner-cli$' <<<"$cli_files" || fail "gleaner-cli is not in its package"
grep -q '\./usr/lib/gleaner/libvcode.so$' <<<"$cli_files" || fail "libvcode.so is not in gleaner-cli's package"
grep -q 'libgleaner-browser' <<<"$cli_files" && fail "the browser module is in gleaner-cli's package"
grep -q '\./usr/lib/gleaner/libgleaner-browser.so$' <<<"$gui_files" || fail "the browser module is not in gleaner"
echo "package-control: ok"
