#!/usr/bin/env bash
# Halvard at work on one machine, without a database server: builds the
# programs, configures a demo installation with the halvard tool (an SQLite
# admin database, two SQLite site databases, the shop's orders tracked by
# change, a folder pair), then runs the real ferrowind daemon in the
# foreground and shows every few seconds what has arrived: a new, a changed
# and a deleted order within the first screens. Ctrl+C stops the daemon.
set -euo pipefail
cd "$(dirname "$0")"
root=$PWD
source scripts/lib.sh

usage() {
  cat <<'EOF'
Usage: ./run-demo.sh [--ticks N] [DEMO_FOLDER]

  DEMO_FOLDER   where the demo installation is made (default ./demo, or
                $HALVARD_DEMO_DIR); a folder from an earlier demo is replaced
  --ticks N     stop by itself after about N screens (or $HALVARD_DEMO_TICKS);
                0, the default, runs until Ctrl+C

Environment: HALVARD_DEMO_INTERVAL seconds between screens (default 3);
HALVARD_DEMO_NO_BUILD=1 skips installing packages and building, and
HALVARD_DEMO_BIN names the folder holding halvard and ferrowind
(default build/service; /usr/bin for the installed programs, whose
ferrowind lies in /usr/sbin).
EOF
}

ticks=${HALVARD_DEMO_TICKS:-0}
demo=${HALVARD_DEMO_DIR:-$root/demo}
while [ $# -gt 0 ]; do
  case $1 in
    --ticks) [ $# -ge 2 ] || { usage >&2; exit 2; }; ticks=$2; shift 2 ;;
    --ticks=*) ticks=${1#*=}; shift ;;
    -h|--help) usage; exit 0 ;;
    -*) echo "run-demo.sh: unknown option $1" >&2; usage >&2; exit 2 ;;
    *) demo=$1; shift ;;
  esac
done
interval=${HALVARD_DEMO_INTERVAL:-3}
[[ $ticks =~ ^[0-9]+$ ]] || { echo "run-demo.sh: --ticks needs a whole number, not \"$ticks\"" >&2; exit 2; }
[[ $interval =~ ^[0-9]+$ ]] && [ "$interval" -gt 0 ] \
  || { echo "run-demo.sh: HALVARD_DEMO_INTERVAL needs a whole number of seconds" >&2; exit 2; }

# ---- build
if [ "${HALVARD_DEMO_NO_BUILD:-0}" != 1 ]; then
  # sqlite3 shows what arrived.
  halvard_ensure_packages "${HALVARD_BUILD_PACKAGES[@]}" sqlite3
  halvard_log "building (this takes a few minutes the first time)"
  mkdir -p build
  if ! halvard_build build >build/demo-build.log 2>&1; then
    tail -n 30 build/demo-build.log >&2
    echo "run-demo.sh: the build failed; see build/demo-build.log" >&2
    exit 1
  fi
fi
bin=${HALVARD_DEMO_BIN:-$root/build/service}
halvard=$bin/halvard
ferrowind=$bin/ferrowind
# An installation keeps the daemon in the sbin/ beside bin/.
[ -x "$ferrowind" ] || [ ! -x "$bin/../sbin/ferrowind" ] || ferrowind=$(cd "$bin/../sbin" && pwd)/ferrowind
for program in "$halvard" "$ferrowind"; do
  [ -x "$program" ] || { echo "run-demo.sh: $program is missing; build first" >&2; exit 1; }
done
command -v sqlite3 >/dev/null || { echo "run-demo.sh: the sqlite3 client is missing (apt-get install sqlite3)" >&2; exit 1; }

# ---- the demo folder: made afresh; only a folder an earlier demo made is replaced
demo=$(realpath -m "$demo")
if [ -e "$demo" ]; then
  if [ -f "$demo/.halvard-demo" ]; then
    rm -rf -- "$demo"
  elif [ ! -d "$demo" ] || [ -n "$(ls -A -- "$demo")" ]; then
    echo "run-demo.sh: $demo exists and was not made by the demo; choose another folder" >&2
    exit 1
  fi
fi
mkdir -p "$demo"/{logs,work,siteA/outbox,siteB/inbox}
touch "$demo/.halvard-demo"

# The demo has its own settings store; a fresh installation has the empty
# application password.
export HALVARD_REGISTRY=$demo/registry.ini
export HALVARD_APP_PASSWORD=
unset HALVARD_NEW_APP_PASSWORD

sql() { sqlite3 -cmd ".timeout 3000" "$@"; }

# Site A, the shop, and site B, the head office, which already holds the
# shop's orders of yesterday.
for site in siteA siteB; do
  sql "$demo/$site.db" <<'SQL'
CREATE TABLE Orders (iID INTEGER PRIMARY KEY, sName VARCHAR(50), fAmount REAL, dDate DATETIME);
INSERT INTO Orders (iID, sName, fAmount, dDate) VALUES
  (1, 'Anchor chain', 120.50, '2024-05-01 09:30:00'),
  (2, 'Deck brush', 14.90, '2024-05-01 10:05:00'),
  (3, 'Signal lamp', 89.00, '2024-05-02 16:45:00');
SQL
done
printf 'Price list, May\nAnchor chain 120.50\n' >"$demo/siteA/outbox/price-list.txt"
printf 'Opening hours: 8 to 18\n' >"$demo/siteA/outbox/notice.txt"

# ---- the installation, configured with halvard
# Runs halvard and shows the command, quoted as it would be typed.
hv() {
  local word line='$ halvard'
  for word in "$@"; do
    if [[ $word =~ ^[A-Za-z0-9_./:=,+-]+$ ]]; then
      line+=" $word"
    elif [[ ! $word =~ [\"\$\`\\] ]]; then
      line+=" \"$word\""
    else
      line+=" '${word//\'/\'\\\'\'}'"
    fi
  done
  printf '%s\n' "$line"
  "$halvard" "$@"
}
echo
echo "Configuring the demo installation in $demo"
hv admin set --type SQLite --database "$demo/admin.db" --rebuild --yes
hv setting set LogFolder "$demo/logs" >/dev/null
hv setting set WorkFolder "$demo/work" >/dev/null
hv setting set DelayBetweenRecord 5 >/dev/null
hv setting set DelayAfterAction 5 >/dev/null
hv log quick testing >/dev/null
hv conn set --local --name siteA --type SQLite --database "$demo/siteA.db"
hv conn set --remote --name siteB --type SQLite --database "$demo/siteB.db"
# The shop's orders are tracked: triggers flag new and changed orders and keep
# the keys of deleted ones, and two tasks send just those to the head office.
hv track prepare --local siteA --remote siteB --table Orders --folder "$demo"
hv task add --name "Documents" --type folder --every 1 --remote siteB \
  --source "$demo/siteA/outbox/" --dest "$demo/siteB/inbox/" --seq 1
hv task list

# Today's work at the shop, before the daemon starts: a new order, a changed
# order and a deleted order. Only these three reach the head office.
sql "$demo/siteA.db" <<'SQL'
INSERT INTO Orders (iID, sName, fAmount, dDate) VALUES (4, 'Rope, 20 m', 42.00, '2024-05-03 11:15:00');
UPDATE Orders SET fAmount = 16.50 WHERE iID = 2;
DELETE FROM Orders WHERE iID = 3;
SQL
echo "At siteA: order 4 added, order 2 changed (16.50), order 3 deleted."

# ---- the daemon in the foreground
show() {
  local log
  log=$demo/logs/$(date +%F).log
  printf '\n---- %s  screen %d  (Ctrl+C stops) ----\n' "$(date +%T)" "$1"
  printf 'Rows in siteB Orders: %s\n' "$(sql "$demo/siteB.db" 'SELECT count(*) FROM Orders')"
  sql -header -column "$demo/siteB.db" 'SELECT iID, sName, fAmount, dDate FROM Orders ORDER BY iID'
  printf 'siteB order numbers: %s\n' "$(sql "$demo/siteB.db" 'SELECT iID FROM Orders ORDER BY iID' | tr '\n' ' ')"
  printf 'siteA orders still to send (flagged): %s\n' \
    "$(sql "$demo/siteA.db" 'SELECT count(*) FROM Orders WHERE HVFlag_A = 1')"
  printf 'siteA deletions still to send: %s\n' "$(sql "$demo/siteA.db" 'SELECT count(*) FROM HVTD_A_Orders_')"
  printf 'Files in siteB/inbox: %s\n' "$(cd "$demo/siteB/inbox" && ls -A | tr '\n' ' ')"
  if [ -f "$log" ]; then
    echo "Run log (last lines):"
    # One entry per line: a statement's own line breaks join its entry.
    tr -d '\r' <"$log" | awk '
      /^[0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9] / { if (e != "") print e; e = $0; next }
      { gsub(/[ \t]+/, " "); e = e " " $0 }
      END { if (e != "") print e }' | tail -n 6 | cut -c12- | sed 's/^/  /'
  fi
}

echo
echo "Starting ferrowind; its first tick comes after five seconds, then one every"
echo "five seconds. The tasks run once a minute and send only what changed; a run"
echo "with no changes reads no row. The demo adds an order and a file now and then."
echo "The run log is $demo/logs."
"$ferrowind" &
daemon=$!
echo "ferrowind pid $daemon"

# From here on a Ctrl+C may interrupt a sqlite3 in the middle of a screen;
# the screens are best effort and the loop decides alone when to stop.
set +e
stopping=0
reaped=0
trap 'stopping=1' INT TERM
screen=0
while [ "$stopping" = 0 ]; do
  sleep "$interval" &
  wait $! 2>/dev/null || true
  [ "$stopping" = 0 ] || break
  if ! kill -0 "$daemon" 2>/dev/null; then
    # A Ctrl+C reaches the daemon too, and it may be quicker than this loop.
    [ "$stopping" = 0 ] || break
    wait "$daemon" && code=0 || code=$?
    # The daemon ends cleanly only when told to stop. bash drops a Ctrl+C
    # that lands while a screen's sqlite3 runs (sqlite3 catches it), so a
    # clean end is that Ctrl+C.
    [ "$code" != 0 ] || { reaped=1; break; }
    echo "run-demo.sh: ferrowind ended by itself (exit code $code)" >&2
    exit 1
  fi
  screen=$((screen + 1))
  show "$screen"
  if [ $((screen % 10)) = 0 ]; then
    id=$((100 + screen / 10))
    sql "$demo/siteA.db" "INSERT INTO Orders (iID, sName, fAmount, dDate) VALUES ($id, 'Order $id', $id.25, datetime('now', 'localtime'))"
    printf 'Note %d\n' "$id" >"$demo/siteA/outbox/note-$id.txt"
    echo "(added order $id at siteA and note-$id.txt to its outbox)"
  fi
  if [ "$ticks" -gt 0 ] && [ "$screen" -ge "$ticks" ]; then break; fi
done

echo
echo "Stopping ferrowind ..."
code=0
if [ "$reaped" = 0 ]; then
  kill -TERM "$daemon" 2>/dev/null || true
  while :; do
    wait "$daemon" 2>/dev/null && code=0 || code=$?
    kill -0 "$daemon" 2>/dev/null || break
  done
fi
if [ "$code" != 0 ]; then
  echo "run-demo.sh: ferrowind ended with exit code $code" >&2
  exit 1
fi
echo "ferrowind stopped. The demo installation stays in $demo"
echo "(settings store $demo/registry.ini: HALVARD_REGISTRY=$demo/registry.ini halvard task list)."
exit 0
