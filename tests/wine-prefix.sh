#!/bin/sh
# Readies or stops the private Wine prefix that the Windows tests run in.
#
#   wine-prefix.sh start|stop WINE WINESERVER PREFIX
#
# start: keeps one wineserver running for the whole test run and creates the
# prefix (Wine's first run takes a while and writes notes on stderr). Wine's
# helper processes start here, with no pipe of any test inherited, so a test
# sees its program's output end when the program ends.
# stop: ends that wineserver and every Wine process of the prefix.
set -eu
action=$1
wine=$2
wineserver=$3
WINEPREFIX=$4
WINEDEBUG=-all
export WINEPREFIX WINEDEBUG

case $action in
start)
    mkdir -p "$WINEPREFIX"
    "$wineserver" -p </dev/null >/dev/null 2>&1
    # No .NET or HTML engine is needed, so none is offered for download, and
    # no window is opened.
    env -u DISPLAY WINEDLLOVERRIDES="mscoree,mshtml=" \
        "$wine" wineboot --init </dev/null >/dev/null 2>&1
    ;;
stop)
    # Exits non-zero when no server is running, which is fine here.
    "$wineserver" -k </dev/null >/dev/null 2>&1 || true
    ;;
*)
    echo "usage: $0 start|stop WINE WINESERVER PREFIX" >&2
    exit 2
    ;;
esac
