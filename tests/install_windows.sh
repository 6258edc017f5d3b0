#!/usr/bin/env bash
# The Windows installer's round trip under wine, in a prefix of its own: a silent install puts
# rizconfig.exe under Program Files, its folder on the system PATH and an uninstaller in Apps &
# features; the installed program runs; the feeding service is not installed unless chosen
# (/SERVICE), and then registered but not started; the silent uninstall takes all of it away
# again, the service included.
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
service_key='HKLM\System\CurrentControlSet\Services\rizconfig'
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
service_state() { wine sc query rizconfig 2>&1 | tr -d '\r'; }
# wine's sc says nothing of a service that is not there, and fails.
no_service() { ! wine sc query rizconfig >/dev/null 2>&1; }
no_service || fail "a service was installed unasked: $(service_state)"

# Chosen, the service is registered with the example file, and not started: nothing is armed.
wine "$setup" /S /SERVICE
# wine's sc answers nothing now and then: asked again.
for _ in $(seq 50); do
    state=$(service_state || true)
    [[ $state == *STOPPED* ]] && break
    sleep 0.2
done
[[ $state == *STOPPED* ]] || fail "the service chosen is not there, stopped: $state"
# wine's sc has no qc: the service's key says how it starts (2: automatic).
wine reg query "$service_key" /v Start | tr -d '\r' |
    grep -q '0x2$' || fail "the service does not start at boot"
feed="$WINEPREFIX/drive_c/ProgramData/rizconfig/feed.toml"
[ -f "$feed" ] || fail "no feeder's file under ProgramData"

wine 'C:\Program Files\rizconfig\uninstall.exe' /S
# The uninstaller copies itself away and runs in the background: wait for its end.
for _ in $(seq 100); do
    [ -e "$dir" ] || break
    sleep 0.2
done
[ ! -e "$dir" ] || fail "left behind: $(ls -A "$dir")"
# The service's key goes with it (wine's sc is not asked: it answers nothing now and then).
for _ in $(seq 50); do
    wine reg query "$service_key" >/dev/null 2>&1 || break
    sleep 0.2
done
! wine reg query "$service_key" >/dev/null 2>&1 || fail "the uninstall left the service"
# The feeder's file is the user's: it stays.
[ -f "$feed" ] || fail "the feeder's file was taken away"
! wine reg query "$uninstall_key" >/dev/null 2>&1 || fail "the uninstall entry is left"
[ "$(system_path)" = "$path_before" ] || fail "PATH not restored: $(system_path)"
echo "install_windows: installed, ran ($version), the service only when chosen, uninstalled"
