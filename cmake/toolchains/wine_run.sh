#!/bin/sh
# wine_run.sh PREFIX PROGRAM [ARG...]: runs a Windows program under Wine in
# the Wine prefix PREFIX, with Wine's own diagnostics off.
#   wine_run.sh PREFIX --start   starts a server that stays until --stop, and
#                                readies the prefix (about 10 s the first time)
#   wine_run.sh PREFIX --stop    stops that server
# Wine takes only an absolute prefix.
case "$1" in
/*) WINEPREFIX=$1 ;;
*) WINEPREFIX=$PWD/$1 ;;
esac
WINEDEBUG=-all
export WINEPREFIX WINEDEBUG
shift
wine=${TEXTIO_WINE:-/usr/lib/wine/wine64}
server=$(dirname "$wine")/wineserver
case "$1" in
--start)
  mkdir -p "$WINEPREFIX" || exit 1
  # Refused when a server already runs for the prefix, which is as good. The
  # server outlives this script: it must not hold the caller's streams open.
  "$server" -p </dev/null >/dev/null 2>&1
  # The first run creates the prefix and says so on its streams.
  "$wine" wineboot.exe -i >/dev/null 2>&1
  exit 0 ;;
--stop)
  "$server" -k </dev/null >/dev/null 2>&1
  exit 0 ;;
esac
# Started without the fixture (a test run by hand, or CTest listing a test
# program's tests), a fresh prefix is readied first, and a server is kept for
# half a minute after the last program, so that the next one finds it. A new
# server's background services start with no streams of the caller, which
# would otherwise wait for them to end.
[ -f "$WINEPREFIX/system.reg" ] || "$0" "$WINEPREFIX" --start
if "$server" -p30 </dev/null >/dev/null 2>&1; then
  "$wine" wineboot.exe </dev/null >/dev/null 2>&1
fi
exec "$wine" "$@"
