#!/usr/bin/env bash
# The wine prefix of one test run: made afresh before the first test under wine, and taken down
# with its wine server after the last, so that nothing of wine outlives the run.
#   wine_prefix.sh setup|cleanup DIR
set -euo pipefail
what=$1
export WINEPREFIX=$2 WINEDEBUG=-all
case $what in
    setup)
        [ -d "$WINEPREFIX" ] && { wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"; }
        # The server must not keep this script's output open: ctest would wait for it.
        wineboot -i </dev/null >/dev/null 2>&1
        wineserver -w
        # The server stays for the tests (each run then starts in well under a second) and
        # goes by itself a minute after the last of them, should the cleanup never come.
        wineserver -p 60 </dev/null >/dev/null 2>&1
        ;;
    cleanup)
        wineserver -k 2>/dev/null || true
        wineserver -w 2>/dev/null || true
        rm -rf "$WINEPREFIX"
        ;;
esac
