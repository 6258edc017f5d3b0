#!/usr/bin/env bash
# The feeder's metrics and show --prometheus's lie side by side in node_exporter's textfile
# directory: node_exporter (the Debian package's own) reads both on a loopback port with no
# gathering error, and every rizconfig_ series is there once. The feeder's file is read through
# a link, as documented for the unit, whose file lies in a directory of its own.
#   feed_node_exporter.sh RIZCONFIG RIZSIM NODE_EXPORTER
set -euo pipefail
rizconfig=$1 rizsim=$2 exporter=$3
[[ -x $exporter ]] || { echo "feed_node_exporter: prometheus-node-exporter is not installed (scripts/setup installs it)" >&2; exit 1; }
work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
mkdir "$work/ports" "$work/textfiles" "$work/run"
# A state record of its own: the machine's could hold an owner's stop, which would pause the
# feeder.
export STATE_DIRECTORY=$work/state

"$rizsim" --ports "$work/ports" --com 5 >"$work/sim.log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do [[ -e $work/ports/COM5 ]] && break; sleep 0.05; done

# The README's cron line, and the feeder with its metrics linked in beside it.
"$rizconfig" --ports "$work/ports" show --prometheus --output "$work/textfiles/rizconfig.prom"
cat >"$work/feed.toml" <<TOML
period = 1
metrics = "$work/run/feed.prom"
[[check]]
name = "load"
type = "load"
max = 10000
TOML
ln -s "$work/run/feed.prom" "$work/textfiles/rizconfig-feed.prom"
"$rizconfig" --ports "$work/ports" feed --config "$work/feed.toml" 2>"$work/feed.log" &
pids+=($!)
for _ in $(seq 400); do
    grep -q rizconfig_check_ok "$work/textfiles/rizconfig-feed.prom" 2>/dev/null && break
    sleep 0.05
done

# A free loopback port: the first one node_exporter manages to listen on.
for _ in $(seq 20); do
    port=$((20000 + RANDOM % 20000))
    "$exporter" --web.listen-address="127.0.0.1:$port" --collector.disable-defaults \
        --collector.textfile --collector.textfile.directory="$work/textfiles" \
        >"$work/exporter.log" 2>&1 &
    exporter_pid=$!
    for _ in $(seq 200); do
        if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then break 2; fi
        kill -0 "$exporter_pid" 2>/dev/null || continue 2
        sleep 0.05
    done
    kill "$exporter_pid" 2>/dev/null || true
done
pids+=("$exporter_pid")

exec 3<>"/dev/tcp/127.0.0.1/$port"
printf 'GET /metrics HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n' >&3
response=$(cat <&3)
exec 3<&-

failures=0
fail() { echo "feed_node_exporter: $*" >&2; failures=$((failures + 1)); }
status=$(head -n 1 <<<"$response")
[[ $status == *" 200 "* ]] || fail "node_exporter answered: $status"
# The response itself, and node_exporter's own log: a series collected twice shows in either.
if grep -q 'was collected before' <<<"$response" || grep -q 'was collected before' "$work/exporter.log"; then
    fail "a series was collected twice"
fi
grep -qx 'node_textfile_scrape_error 0' <<<"$response" || fail "the textfile collector reported an error"
for series in rizconfig_up rizconfig_waiting_seconds rizconfig_cycle_state rizconfig_feeding \
    rizconfig_last_heartbeat_timestamp_seconds rizconfig_check_ok rizconfig_check_failures_total \
    rizconfig_repairs_total; do
    count=$(grep -c "^$series{" <<<"$response" || true)
    [[ $count -eq 1 ]] || fail "$series is there $count times"
done
if [[ $failures -ne 0 ]]; then
    printf '%s\n' "$response" | grep -E '^(HTTP|rizconfig_|node_textfile)' >&2
    cat "$work/exporter.log" >&2
    exit 1
fi
echo "feed_node_exporter: node_exporter read both files; every rizconfig_ series once"
