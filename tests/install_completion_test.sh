#!/usr/bin/env bash
# The installed bash completion, as bash calls it: for each command line typed so far, the
# words offered.
#   install_completion_test.sh STAGE PREFIX
set -uo pipefail
stage=$1 prefix=$2
# shellcheck source=/dev/null
source "$stage$prefix/share/bash-completion/completions/rizconfig" || exit 1

ports=$(mktemp -d)
trap 'rm -rf "$ports"' EXIT
mkdir "$ports/sub"
touch "$ports/COM5" "$ports/COM7"

failures=0
# Completes the words (the last one is being typed, maybe empty) and compares the sorted offers.
expect_offers() {
    local expected=$1
    shift
    COMP_WORDS=(rizconfig "$@")
    COMP_CWORD=$#
    COMPREPLY=()
    _rizconfig
    local got
    got=$(printf '%s\n' "${COMPREPLY[@]}" | sort | tr '\n' ' ' | sed 's/ $//')
    if [[ $got != "$expected" ]]; then
        echo "completing 'rizconfig $*': offered [$got], expected [$expected]" >&2
        failures=$((failures + 1))
    fi
}

expect_offers "set show start stop" s
expect_offers "watch why" w
expect_offers "alive" a
expect_offers "hold" h
expect_offers "--device --help --ports --ports-report --version" --
expect_offers "/ALIVE" /
expect_offers "--device --help --json --output --ports --prometheus" show --
expect_offers "--device --help --json --output --ports --prometheus" --ports "$ports" show -
expect_offers "--delay --device --force --help --json --mode --ports --reset --waiting" set --
expect_offers "autostart delayed" set --mode ""
expect_offers "delayed" set --mode d
expect_offers "autostart" set --mode = a
expect_offers "" set --waiting ""
expect_offers "--device --follow --help --json --ports" watch --
expect_offers "--check-config --config --device --dry-run --help --once --ports" feed --
expect_offers "feed" f
expect_offers "$ports/COM5" feed --config "$ports/COM5"
expect_offers "--device --help --ports" start --
expect_offers "--device" alive --d
expect_offers "COM5 COM7" stop --ports "$ports" --device C
expect_offers "--device --help --ports --reason" stop --
expect_offers "shutdown" stop --reason s
expect_offers "--boots --json" why --
expect_offers "--device --end --for --help --ports" hold --
expect_offers "15m 1h" hold --for 1
expect_offers "$ports/sub" --ports "$ports/s"
expect_offers "$ports/COM5" show --output "$ports/COM5"
expect_offers "COM5 COM7" --ports "$ports" --device COM
expect_offers "COM5 COM7" --ports = "$ports" --device = C
expect_offers "COM4 COM40 COM41 COM42 COM43 COM44 COM45 COM46 COM47 COM48 COM49" --device COM4

if [[ $failures -ne 0 ]]; then
    echo "install_completion_test: $failures case(s) failed" >&2
    exit 1
fi
echo "install_completion_test: every case offered what it should"
