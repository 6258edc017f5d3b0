#!/usr/bin/env bash
# Runs one distribution checker over the files of an install laid into a staging directory:
#   install_lint.sh STAGE PREFIX desktop|appstream|man|units|alerts|sleep
# Any complaint fails, warnings included. Ends with 77 (skipped) when the checker is not
# installed: scripts/setup installs them all.
set -euo pipefail
stage=$1 prefix=$2 check=$3
share=$stage$prefix/share

need() {
    command -v "$1" >/dev/null || {
        echo "install_lint: $1 is not installed (scripts/setup installs it)"
        exit 77
    }
}

# Runs the command; any output, or a failure, fails the check.
quiet() {
    local output
    if ! output=$("$@" 2>&1) || [[ -n $output ]]; then
        printf 'install_lint: %s\n%s\n' "$*" "$output" >&2
        exit 1
    fi
}

case $check in
    desktop)
        need desktop-file-validate
        quiet desktop-file-validate "$share"/applications/*.desktop
        ;;
    appstream)
        need appstreamcli
        # It prints its verdict even when content; its status counts warnings and errors.
        appstreamcli validate --no-net --pedantic "$share"/metainfo/*.metainfo.xml
        ;;
    man)
        need mandoc
        for page in "$share"/man/man1/*.1; do
            quiet mandoc -Tlint -W warning "$page"
        done
        ;;
    units)
        need systemd-analyze
        # verify wants the programs that ExecStart and ExecStop name, and this machine has none installed
        # (nor, in CI, a running systemd): it checks copies of the units whose installed paths
        # point into the stage.
        copies=$(mktemp -d)
        trap 'rm -rf "$copies"' EXIT
        for unit in $(find "$stage" -path '*/systemd/system/rizconfig-*' -type f); do
            name=${unit##*/}
            # A template is verified as one of its instances.
            name=${name/@./@board2.}
            sed -E -e "s#^(ExecStart|ExecStop|EnvironmentFile)=(-?)/#\\1=\\2$stage/#" \
                -e "s#^ConditionPathExists=/#ConditionPathExists=$stage/#" "$unit" >"$copies/$name"
        done
        # --man=no: man looks at this machine's manual pages, not the stage's; install_check.sh
        # checks that the manual page named by Documentation= is installed.
        quiet systemd-analyze verify --man=no "$copies"/*
        ;;
    alerts)
        need promtool
        quiet_ok=$(promtool check rules "$share"/doc/rizconfig/examples/rizconfig-alerts.yml 2>&1) || {
            printf 'install_lint: promtool check rules\n%s\n' "$quiet_ok" >&2
            exit 1
        }
        ;;
    sleep)
        # systemd-sleep runs every executable file of its directory with pre|post.
        hook=$(find "$stage" -path '*/systemd/system-sleep/rizconfig' -type f)
        [[ -n $hook && -x $hook ]] || {
            echo "install_lint: no executable system-sleep hook in the install" >&2
            exit 1
        }
        quiet sh -n "$hook"
        ;;
    *)
        echo "install_lint: unknown check $check" >&2
        exit 2
        ;;
esac
