#!/usr/bin/env bash
# Runs a Windows program under Wine as a Japanese Windows would: code page 932 (glibc's
# ja_JP.UTF-8, generated into a private folder when the system lacks it), in Kestrum's own Wine
# prefix, with the fonts the window asks for mapped to the IPA fonts. Made on first use.
#   tools/wine-run.sh PROGRAM.exe [ARG...]
# KESTRUM_WINE_HOME sets where the prefix and the locale live (default: the user's cache).
set -euo pipefail

home=${KESTRUM_WINE_HOME:-${XDG_CACHE_HOME:-$HOME/.cache}/kestrum-wine}
export WINEPREFIX=$home/prefix
export LOCPATH=$home/locale
export WINEDEBUG=${WINEDEBUG:--all}
# No installer dialogs for Mono and Gecko, which nothing here needs.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

# Debian 12 puts no wine64 on PATH; its `wine` wrapper warns about a missing wine32.
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
wineserver=${wine%/*}/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver)
ready=$WINEPREFIX/.kestrum-ready

# The locale for Wine alone: this shell would complain before the locale exists.
in_wine() { LC_ALL=ja_JP.UTF-8 "$wine" "$@"; }
version=1

set_up() {
  mkdir -p "$LOCPATH"
  if [ ! -e "$LOCPATH/ja_JP.UTF-8/LC_CTYPE" ]; then
    localedef -i ja_JP -f UTF-8 "$LOCPATH/ja_JP.UTF-8" 2>/dev/null ||
      [ -e "$LOCPATH/ja_JP.UTF-8/LC_CTYPE" ] || { echo "wine-run: localedef ja_JP.UTF-8 failed" >&2; exit 1; }
  fi
  in_wine wineboot --init >/dev/null 2>&1
  local key='HKCU\Software\Wine\Fonts\Replacements'
  local name
  for name in "MS Gothic" "ＭＳ ゴシック"; do
    in_wine reg add "$key" /v "$name" /t REG_SZ /d IPAGothic /f >/dev/null 2>&1
  done
  for name in "MS PGothic" "ＭＳ Ｐゴシック" "MS UI Gothic"; do
    in_wine reg add "$key" /v "$name" /t REG_SZ /d IPAPGothic /f >/dev/null 2>&1
  done
  # The registry reaches its files only when the server ends.
  WINEPREFIX=$WINEPREFIX "$wineserver" -w
  echo "$version" >"$ready"
}

if [ "$(cat "$ready" 2>/dev/null)" != "$version" ]; then
  mkdir -p "$home"
  # Tests run in parallel: one of them makes the prefix, the others wait for it.
  exec 9>"$home/setup.lock"
  flock 9
  [ "$(cat "$ready" 2>/dev/null)" = "$version" ] || set_up
  flock -u 9
  exec 9>&-
fi

exec env LC_ALL=ja_JP.UTF-8 "$wine" "$@"
