# Sourced by bench/run and bench/self-check: a private X server, and the arithmetic and rows of
# bench/run's table, so that the check runs the very medians and verdicts the table prints.
# Every median of the benchmarks is taken here: the measuring programs print each run's figure.

# Starts Xvfb on a free display and exports DISPLAY; its process id is added to the array
# `pids`, which the caller ends, and kept in x_server_pid. DIR keeps the display number and the
# server's own log, which x_server_gone shows.
#   start_x_server DIR
start_x_server() {
    # -displayfd picks a free display number and tells it once the server listens.
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$1/display" >"$1/xvfb.log" 2>&1 &
    x_server_pid=$!
    x_server_log=$1/xvfb.log
    pids+=($!)
    for _ in $(seq 100); do [ -s "$1/display" ] && break; sleep 0.1; done
    if [ ! -s "$1/display" ]; then
        echo "bench: Xvfb did not start" >&2
        return 1
    fi
    DISPLAY=:$(cat "$1/display")
    export DISPLAY
}

# Succeeds, saying so with how it ended and its log, when the X server of start_x_server has
# ended: a run that could not reach the display is then the server's failure, not the program's.
# An ended server that nobody has waited for yet still answers kill -0 (a zombie).
x_server_gone() {
    [ -n "${x_server_pid-}" ] || return 1
    local state
    state=$(awk '{print $3}' "/proc/$x_server_pid/stat" 2>/dev/null || true)
    [ -z "$state" ] || [ "$state" = Z ] || return 1
    local status=0
    wait "$x_server_pid" 2>/dev/null || status=$?
    if [ "$status" -gt 128 ]; then
        echo "bench: the X server ($DISPLAY) was ended by signal $((status - 128)); its log:" >&2
    else
        echo "bench: the X server ($DISPLAY) has ended with status $status; its log:" >&2
    fi
    sed 's/^/    /' "$x_server_log" >&2
}

# The values of column COL of FILE; only of the lines whose first field is NAME, when given.
#   values FILE COL [NAME]
values() { awk -v c="$2" -v n="${3-}" 'n == "" || $1 == n {print $c}' "$1"; }

# The middle value; of an even count, the mean of the two middle ones. Fails on no values.
median() {
    values "$@" | sort -g | awk '{v[NR] = $1}
        END {
            if (NR == 0) exit 1
            if (NR % 2) print v[(NR + 1) / 2]; else printf "%.15g\n", (v[NR / 2] + v[NR / 2 + 1]) / 2
        }'
}

# The largest value. Fails on no values.
worst() { values "$@" | sort -g | awk 'END {if (NR == 0) exit 1; print $1}'; }

# How many values are above LIMIT.
above() { values "$1" "$2" "${4-}" | awk -v l="$3" '$1 > l {n++} END {print n + 0}'; }

# The value of the line "NAME value" of FILE (the feeder's figures); fails, saying so, when it
# is missing or empty, so that a feeder that never fed cannot print a blank verdict.
#   figure FILE NAME
figure() {
    local value
    value=$(awk -v k="$2" '$1 == k {print $2}' "$1")
    if [ -z "$value" ]; then
        echo "bench: no figure $2 in $1" >&2
        return 1
    fi
    echo "$value"
}

minus() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.15g\n", a - b}'; }
ms() { awk -v us="$1" 'BEGIN {printf "%.1f ms", us / 1000}'; }
mib() { awk -v k="$1" 'BEGIN {printf "%.1f MiB", k / 1024}'; }
plus_mib() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%+.1f MiB", (a - b) / 1024}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {if (b > 0) printf "%.2f x", a / b; else print "-"}'; }
verdict() { awk "BEGIN {print ($1) ? \"met\" : \"NOT MET\"}"; }
row() { printf '| %-38s | %12s | %12s | %9s | %-14s | %-7s |\n' "$@"; }

# Row 3's judged lines from the responsiveness probe's output (one "name microseconds" line a
# run): the worst run of the configuration wait against the goal, the median run beside it.
#   wait_rows FILE
wait_rows() {
    local file=$1 wait floor wait_m floor_m
    wait=$(worst "$file" 2 config_wait)
    floor=$(worst "$file" 2 floor)
    wait_m=$(median "$file" 2 config_wait)
    floor_m=$(median "$file" 2 floor)
    row "3. longest gap, config wait (silent)" "$(ms "$wait")" "$(ms "$floor")" \
        "$(ratio "$wait" "$floor")" "< 20 ms" "$(verdict "$wait < 20000")"
    row "   the median run" "$(ms "$wait_m")" "$(ms "$floor_m")" \
        "$(ratio "$wait_m" "$floor_m")" "report" "-"
}
