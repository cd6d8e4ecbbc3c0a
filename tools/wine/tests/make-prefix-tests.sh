#!/usr/bin/env bash
# How make-prefix.sh makes a prefix, and copies one from a template, case by
# case, with a stand-in for Wine that makes a prefix's files at once. Every
# case runs; each failure is named.
set -uo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# Wine: its version, and a "wineboot -i" that makes the folders and files a
# prefix holds; reg, winecfg and the server's wait do nothing.
cat >"$work/wine64" <<'STANDIN'
#!/usr/bin/env bash
case $1 in
  --version) echo "wine-${STANDIN_VERSION:-8.0}" ;;
  wineboot)
    mkdir -p "$WINEPREFIX/drive_c/windows/system32" "$WINEPREFIX/drive_c/users" "$WINEPREFIX/dosdevices"
    echo library >"$WINEPREFIX/drive_c/windows/system32/kernel32.dll"
    echo ini >"$WINEPREFIX/drive_c/windows/win.ini"
    echo registry >"$WINEPREFIX/system.reg"
    ln -s ../drive_c "$WINEPREFIX/dosdevices/c:"
    echo "$WINEPREFIX" >>"$STANDIN_BOOTS" ;;
esac
exit 0
STANDIN
chmod +x "$work/wine64"
export GALLOWMERE_WINE64=$work/wine64 GALLOWMERE_WINESERVER=true STANDIN_BOOTS=$work/boots

fail() {
  echo "make-prefix-tests: $1" >&2
  failed=1
}
boots() { grep -c "^$1\$" "$STANDIN_BOOTS" 2>/dev/null || true; }
same_file() { [ "$(stat -c %i "$1")" = "$(stat -c %i "$2")" ]; }

# Without a template: made by Wine, once.
bash "$HERE/../make-prefix.sh" "$work/plain" || fail "a plain prefix was not made"
bash "$HERE/../make-prefix.sh" "$work/plain"
[ "$(boots "$work/plain")" = 1 ] || fail "a plain prefix was booted $(boots "$work/plain") times, not once"
[ ! -e "$work/plain/.gallowmere-copy" ] || fail "a plain prefix says it is a copy"

# With one: the template is made once, and each prefix is a copy whose Wine
# libraries are the template's files and whose other files are its own.
export GALLOWMERE_PREFIX_TEMPLATE=$work/template
for p in one two; do
  bash "$HERE/../make-prefix.sh" "$work/$p" || fail "the copy $p was not made"
  [ -f "$work/$p/.gallowmere-ready-2" ] || fail "the copy $p is not marked ready"
  [ "$(boots "$work/$p")" = 0 ] || fail "the copy $p was booted"
done
[ "$(boots "$work/template")" = 1 ] || fail "the template was booted $(boots "$work/template") times, not once"
same_file "$work/one/drive_c/windows/system32/kernel32.dll" "$work/template/drive_c/windows/system32/kernel32.dll" \
  || fail "a copy's Wine library is not the template's"
for f in system.reg drive_c/windows/win.ini; do
  [ -f "$work/one/$f" ] || fail "a copy lacks $f"
  ! same_file "$work/one/$f" "$work/template/$f" || fail "a copy's $f is the template's file"
done
[ "$(readlink "$work/one/dosdevices/c:")" = ../drive_c ] || fail "a copy's drive C is not its own"

# A ready copy is kept; one made under another Wine, or cut short (not marked
# ready), is made anew.
# the copy's state, the Wine now, whether a file of the old copy is kept
cases=(
  "ready 8.0 kept"
  "ready 9.0 gone"
  "unmarked 8.0 gone"
)
for row in "${cases[@]}"; do
  read -r state version kept <<<"$row"
  rm -rf "$work/copy"
  STANDIN_VERSION=8.0 bash "$HERE/../make-prefix.sh" "$work/copy"
  echo old >"$work/copy/planted"
  [ "$state" = ready ] || rm "$work/copy/.gallowmere-ready-2"
  STANDIN_VERSION=$version bash "$HERE/../make-prefix.sh" "$work/copy" || fail "$state copy under $version: not made"
  if [ -e "$work/copy/planted" ]; then now=kept; else now=gone; fi
  [ "$now" = "$kept" ] || fail "a $state copy under Wine $version: the old copy's file is $now, not $kept"
  [ "$(cat "$work/copy/.gallowmere-copy")" = "wine-$version" ] || fail "a $state copy under $version names another Wine"
done
exit $failed
