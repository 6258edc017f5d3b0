#!/usr/bin/env bash
# The wine prefix of one test run: made afresh before the first test under wine, and taken down
# with its wine server after the last, so that nothing of wine outlives the run.
# With --display, the prefix gets an X display of its own for the window's tests: an Xvfb whose
# number is in DIR.display, ended at the cleanup. The window's tests have a prefix of their own:
# wine draws every window of a prefix's session on the display of the process that first
# needed its desktop, and the command line's tests run with none.
#   wine_prefix.sh setup|cleanup DIR [--display]
set -euo pipefail
what=$1
export WINEPREFIX=$2 WINEDEBUG=-all
display=${3-}
case $what in
    setup)
        [ -d "$WINEPREFIX" ] && { wineserver -k 2>/dev/null || true; rm -rf "$WINEPREFIX"; }
        # The server must not keep this script's output open: ctest would wait for it.
        wineboot -i </dev/null >/dev/null 2>&1
        wineserver -w
        # Tahoma and the other fonts of fonts-wine, where this wine looks for them.
        mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
        ln -sf /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
        # The server stays for the tests (each run then starts in well under a second) and
        # goes by itself a minute after the last of them, should the cleanup never come.
        wineserver -p 60 </dev/null >/dev/null 2>&1
        [ "$display" = --display ] || exit 0
        # The display: Xvfb picks a free number and says it on descriptor 3.
        rm -f "$WINEPREFIX.display"
        setsid Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp </dev/null >/dev/null \
            2>&1 3>"$WINEPREFIX.display" &
        echo $! >"$WINEPREFIX.xvfb"
        for _ in $(seq 100); do [ -s "$WINEPREFIX.display" ] && break; sleep 0.1; done
        [ -s "$WINEPREFIX.display" ] || { echo "wine_prefix.sh: Xvfb did not start" >&2; exit 1; }
        ;;
    cleanup)
        wineserver -k 2>/dev/null || true
        wineserver -w 2>/dev/null || true
        if [ -s "$WINEPREFIX.xvfb" ]; then
            kill "$(cat "$WINEPREFIX.xvfb")" 2>/dev/null || true
        fi
        rm -rf "$WINEPREFIX" "$WINEPREFIX.display" "$WINEPREFIX.xvfb"
        ;;
esac
