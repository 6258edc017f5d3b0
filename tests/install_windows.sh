#!/usr/bin/env bash
# The Windows installer's round trip under wine, in a prefix of its own: a silent install puts
# rizconfig.exe under Program Files, its folder on the system PATH and an uninstaller in Apps &
# features; the installed program runs; the silent uninstall takes all of it away again.
#   tests/install_windows.sh SETUP_EXE
set -euo pipefail
setup=$(realpath "$1")
export WINEPREFIX WINEDEBUG=-all
WINEPREFIX=$(mktemp -d /tmp/rizconfig-wine-install.XXXXXX)
trap 'wineserver -k 2>/dev/null || true; wineserver -w 2>/dev/null || true; rm -rf "$WINEPREFIX"' EXIT
fail() {
    echo "install_windows: FAILED: $*" >&2
    exit 1
}
environment='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\rizconfig'
system_path() { wine reg query "$environment" /v Path 2>/dev/null | tr -d '\r' | sed -n 's/.*REG_[A-Z_]*SZ *//p'; }

wineboot -i
path_before=$(system_path)
dir="$WINEPREFIX/drive_c/Program Files/rizconfig"
wine "$setup" /S
[ -f "$dir/rizconfig.exe" ] || fail "no rizconfig.exe under Program Files"
[ -f "$dir/LICENSE.txt" ] || fail "no licence beside it"
version=$(wine 'C:\Program Files\rizconfig\rizconfig.exe' --version | tr -d '\r' | head -n 1)
[[ $version == "rizconfig "[0-9]* ]] || fail "the installed program says '$version'"
case ";$(system_path);" in
    *";C:\\Program Files\\rizconfig;"*) ;;
    *) fail "its folder is not on the system PATH: $(system_path)" ;;
esac
wine reg query "$uninstall_key" /v UninstallString >/dev/null 2>&1 ||
    fail "no uninstaller in Apps & features"

wine 'C:\Program Files\rizconfig\uninstall.exe' /S
# The uninstaller copies itself away and runs in the background: wait for its end.
for _ in $(seq 100); do
    [ -e "$dir" ] || break
    sleep 0.2
done
[ ! -e "$dir" ] || fail "left behind: $(ls -A "$dir")"
! wine reg query "$uninstall_key" >/dev/null 2>&1 || fail "the uninstall entry is left"
[ "$(system_path)" = "$path_before" ] || fail "PATH not restored: $(system_path)"
echo "install_windows: installed, ran ($version), uninstalled, nothing left"
