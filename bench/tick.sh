#!/usr/bin/env bash
# One tick of many table tasks, and where its time goes:
#   bench/tick.sh BUILD_DIR [TASKS] [DELAY_MS]
# makes, in a throwaway folder, an SQLite admin database, a local SQLite
# database of TASKS tables (default 500) of three rows each, an empty remote
# one and one outward task per table ("halvard task add-tables", no
# write-back, so a second tick copies the rows again), then runs
# "ferrowind --once" with DelayAfterAction and DelayBetweenRecord at DELAY_MS
# (default 20, the installation default). It prints the wall time of the
# tick; by strace, the pauses by length (DELAY_MS after a connect, a close or
# the admin connection; three times that after a task's batch of three rows),
# the opens of the site databases and the commits; and the length of the task
# runs as the run history records them. With TICK_PERF=1 the tick runs once
# more under perf, which splits its time on the CPU between the connects of
# the sites (with the schema a fresh SQLite connection reads), the admin
# statements and commits and the tasks' own work. TICK_KEEP=1 keeps the
# folder. Each figure is one run on a shared machine: compare runs, not single
# figures.
set -euo pipefail
build=$(cd "$1" && pwd)
tasks=${2:-500}
delay=${3:-20}
hv=$build/service/halvard fw=$build/service/ferrowind

tmp=$(mktemp -d /tmp/halvard-tick.XXXXXX)
[ -n "${TICK_KEEP:-}" ] && echo "kept: $tmp" >&2 || trap 'rm -rf "$tmp"' EXIT
export HALVARD_REGISTRY=$tmp/registry.ini HALVARD_APP_PASSWORD=

{
  for ((t = 1; t <= tasks; t++)); do
    echo "CREATE TABLE T$t (id integer PRIMARY KEY, name varchar(40), amount real);"
    echo "INSERT INTO T$t VALUES (1, 'a', 1.5), (2, 'b', 2.5), (3, 'c', 3.5);"
  done
} | sqlite3 "$tmp/local.db"
sqlite3 "$tmp/local.db" .schema | sqlite3 "$tmp/remote.db"
sqlite3 "$tmp/local.db" "VACUUM"

"$hv" admin set --type SQLite --database "$tmp/admin.db" --rebuild --yes >/dev/null
"$hv" setting set LogFolder "$tmp/log" >/dev/null
"$hv" setting set WorkFolder "$tmp/work" >/dev/null
"$hv" setting set DelayAfterAction "$delay" >/dev/null
"$hv" setting set DelayBetweenRecord "$delay" >/dev/null
"$hv" log quick running >/dev/null
"$hv" conn set --local --name shop --type SQLite --database "$tmp/local.db" >/dev/null
"$hv" conn set --remote --name head --type SQLite --database "$tmp/remote.db" >/dev/null
"$hv" task add-tables --local shop --remote head --outward --every 5 >/dev/null

start=$(date +%s.%N)
strace -f -qq -T -y -e trace=clock_nanosleep,openat,fdatasync,fsync -o "$tmp/strace" "$fw" --once || true
end=$(date +%s.%N)

# strace lines: pid call(args) = result <seconds>
awk -v s="$start" -v e="$end" -v n="$tasks" -v d="$delay" '
  function took() { return substr($NF, 2, length($NF) - 2) + 0 }
  /clock_nanosleep/ && match($0, /tv_sec=[0-9]+, tv_nsec=[0-9]+/) {
    split(substr($0, RSTART, RLENGTH), p, /[=, ]+/)
    ms = p[2] * 1000 + int(p[4] / 1000000); pause[ms]++; pauset[ms] += took()
  }
  /openat\(.*(local|remote)\.db"/ && !/-journal|-wal/ && !/= -1/ { opens++ }
  /fdatasync|fsync/ { f = /admin\.db/ ? "admin" : "sites"; sync[f] += took(); syncs[f]++ }
  END {
    printf "tasks %d, DelayAfterAction and DelayBetweenRecord %d ms\n", n, d
    printf "tick (wall)                 %8.2f s\n", e - s
    for (ms in pause) printf "pauses of %4d ms            %8.2f s  (%d)\n", ms, pauset[ms], pause[ms]
    printf "opens of the site databases %8d\n", opens
    for (f in sync) printf "fsync/fdatasync, %-5s      %8.2f s  (%d)\n", f, sync[f], syncs[f]
  }' "$tmp/strace"
sqlite3 "$tmp/admin.db" "SELECT 'task runs (start to end)   ' || printf('%8.2f s  (%d runs, %d ok)',
  sum((julianday(EndDT) - julianday(StartDT)) * 86400), count(*), sum(Outcome = 0)) FROM HV_TaskRuns WHERE TaskID <> 0"

[ -n "${TICK_PERF:-}" ] || exit 0
sqlite3 "$tmp/admin.db" "UPDATE HV_Tasks SET ScheduleDT = NULL"
perf record -q -F 1000 --call-graph dwarf,16384 -o "$tmp/perf.data" "$fw" --once >/dev/null 2>&1 || true
echo "on the CPU (perf, a second tick):"
perf script -i "$tmp/perf.data" -F ip,sym 2>/dev/null | python3 -c '
import collections, sys
# Each sample is its frames, innermost first, then a blank line; a sample
# counts for the first part whose function is on its stack.
parts = [
    ("connects and closes of the sites", ("connectSide", "CloseLocal", "CloseRemote", "CloseSites",
                                          "sqlite3ReadSchema")),
    ("admin statements and commits", ("FinishRun", "SetTaskStatus", "readTaskList", "RecordPulse",
                                      "ConnectAdmin", "CloseAdmin")),
    ("the tasks own work", ("RunTableTask",)),
]
seen, frames = collections.Counter(), []
def count():
    seen[next((n for n, keys in parts if any(k in f for f in frames for k in keys)), "other")] += 1
for line in sys.stdin:
    if line.strip(): frames.append(line)
    elif frames: count(); frames = []
if frames: count()
for name, _ in parts + [("other", ())]:
    print("  %-34s %6.2f s" % (name, seen[name] / 1000.0))
'
