#!/bin/sh
# Runs a bench program pinned to two cores, by default with a competing load on the same two
# cores: a process that spins half of every 20 ms (half a core, as a busy neighbour would),
# started before the bench and stopped after it, also when the bench fails or is interrupted.
#
#   bench/under_load.sh [--quiet] [--cores 0,1] [--duty 50] build/bench/bench_sync [bench args]
#
# --quiet   the same pinning without the load, for the figures to compare with
# --cores   the cores the bench and the load share (taskset list), 0,1 by default
# --duty    the load's share of a core in percent, 50 by default
set -eu

cores=0,1
duty=50
load=yes
while [ $# -gt 0 ]; do
    case "$1" in
    --quiet) load=no; shift ;;
    --cores) cores="$2"; shift 2 ;;
    --duty) duty="$2"; shift 2 ;;
    *) break ;;
    esac
done
if [ $# -eq 0 ]; then
    echo "usage: $0 [--quiet] [--cores LIST] [--duty PERCENT] BENCH [ARGS...]" >&2
    exit 2
fi

pid=
stop() {
    if [ -n "$pid" ]; then
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        pid=
    fi
}
trap stop EXIT
trap 'stop; exit 130' INT TERM

if [ "$load" = yes ]; then
    taskset -c "$cores" python3 -c '
import sys, time
busy = int(sys.argv[1]) / 100 * 0.020
while True:
    start = time.perf_counter()
    while time.perf_counter() - start < busy:
        pass
    time.sleep(max(0.0, 0.020 - busy))
' "$duty" &
    pid=$!
    echo "under_load: load of ${duty}% of a core on cores $cores (pid $pid)" >&2
else
    echo "under_load: quiet, pinned to cores $cores" >&2
fi

status=0
taskset -c "$cores" "$@" || status=$?
stop
exit $status
