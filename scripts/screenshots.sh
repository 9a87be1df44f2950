#!/usr/bin/env bash
# Renders the admin console's windows into docs/ under a virtual X display:
# a throwaway settings store with an SQLite admin database and two example
# connections, the daemon running under a throwaway pid-file service manager,
# then hvadmin in its screenshot mode (it saves each window as a PNG and
# ends). Re-run it after changing a window.
# HALVARD_LANGUAGE=schinese|tchinese|english|user renders the windows in that
# language file into docs/<language>/. HALVARD_SCREENSHOTS_OUT and
# HALVARD_SCREENSHOTS_PLATFORM=offscreen serve scripts/language-files.sh.
# HALVARD_SCREEN=WIDTHxHEIGHT renders on a screen of that size (default
# 1366x768 for the console, 1280x900 for the assistant; try 1024x768), the
# windows at most as large as the screen.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib.sh

halvard_ensure_packages "${HALVARD_BUILD_PACKAGES[@]}" xvfb xauth
# The automatic task creation window's texts are Chinese.
halvard_ensure_packages fonts-wqy-microhei
bin=${HALVARD_BIN:-build/service}
if [ ! -x "$bin/hvadmin" ] || [ ! -x "$bin/tabwright" ] || [ ! -x "$bin/halvard" ] || [ ! -x "$bin/ferrowind" ]; then
  cmake -S . -B build >/dev/null
  cmake --build build --target hvadmin tabwright halvard ferrowind -j"$(nproc)"
fi

work=$(mktemp -d)
export HALVARD_REGISTRY=$work/registry.ini HALVARD_APP_PASSWORD=
export HALVARD_SERVICE_BACKEND=pidfile HALVARD_SERVICE_DIR=$work/services
trap '"$bin/halvard" service uninstall >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
# The programs read Halvard.ini and LANGRES beside themselves: a copy of them
# in $work keeps the build folder's settings file as it is.
mkdir -p "$work/bin"
cp "$bin/hvadmin" "$bin/tabwright" "$bin/halvard" "$bin/ferrowind" "$work/bin/"
cp -r LANGRES "$work/bin/"
bin=$work/bin
language=${HALVARD_LANGUAGE:-english}
"$bin/halvard" language set --console "$language" --folder "$bin" >/dev/null
"$bin/halvard" language set --assistant "$language" --folder "$bin" >/dev/null
"$bin/halvard" language set --service "$language" --folder "$bin" >/dev/null
"$bin/halvard" admin set --type SQLite --database "$work/admin.db" --rebuild --yes >/dev/null
# The first connection is the one shown; it names no temporary path, so the
# pictures stay the same from run to run.
"$bin/halvard" conn set --local --name warehouse --type PostgreSQL --server db1 --port 5432 \
  --database stock --user sync >/dev/null
"$bin/halvard" conn set --local --name shop --type SQLite --database "$work/shop.db" >/dev/null
"$bin/halvard" conn set --remote --name head --type SQLite --database "$work/head.db" >/dev/null
# A few tasks for the task window, first due in a fixed future, so the daemon
# leaves them alone and the picture is the same each time (the checks of
# "task add" warn of the missing tables).
"$bin/halvard" task add --name orders --every 5 --outward --local shop --remote head --source Orders \
  --dest Orders --start "2030-01-01 06:00" --notes "Orders of the shop" --key id:I --field name \
  --field placed:D >/dev/null 2>&1
"$bin/halvard" task add --name customers --every 60 --inward --local shop --remote head --source Customers \
  --dest Customers --on-source update --start "2030-01-01 06:30" --seq 1 --key id:I >/dev/null 2>&1
"$bin/halvard" task add --name reports --type folder --cycle daily --details "2030-01-01 07:00" \
  --remote head --source /srv/reports/ --dest /srv/copy/ --start "2030-01-01 07:00" --seq 2 >/dev/null 2>&1
# The task window shows states: one task run once now, and failing (its
# table is missing from both sites), one paused; the others never ran.
halvard_ensure_packages sqlite3
sqlite3 "$work/shop.db" "CREATE TABLE Orders (id int PRIMARY KEY)"
sqlite3 "$work/head.db" "CREATE TABLE Orders (id int PRIMARY KEY)"
"$bin/halvard" task add --name stock --every 30 --outward --local shop --remote head --source Stock \
  --dest Stock --start "2020-01-01 00:00" --seq 3 --key id:I >/dev/null 2>&1
"$bin/halvard" task pause customers >/dev/null
"$bin/halvard" setting set LogFolder "$work" >/dev/null
"$bin/halvard" log quick testing >/dev/null
"$bin/ferrowind" --once >/dev/null 2>&1 || true

# The service control window shows the daemon running; its log stays in $work.
"$bin/halvard" service install >/dev/null
"$bin/halvard" service start >/dev/null

out=$(pwd)/docs
if [ -n "${HALVARD_LANGUAGE:-}" ] && [ "$HALVARD_LANGUAGE" != english ]; then out=$out/$HALVARD_LANGUAGE; fi
out=${HALVARD_SCREENSHOTS_OUT:-$out}
mkdir -p "$out"
# Under Xvfb by default; "offscreen" needs no display (pictures of the
# windows alone).
# The programs' single-instance sockets lie in TMPDIR: one of their own, so
# that a console or assistant open elsewhere (another run, a test) does not
# stop these.
show() {
  local size=$1; shift
  if [ "${HALVARD_SCREENSHOTS_PLATFORM:-xcb}" = offscreen ]; then
    TMPDIR=$work QT_QPA_PLATFORM=offscreen "$@"
  else
    TMPDIR=$work QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 ${size}x24" "$@"
  fi
}
# "scripts/screenshots.sh tabwright" renders the assistant's pages alone.
if [ "${1:-}" != tabwright ]; then
  halvard_log "rendering the console's windows into $out"
  XDG_RUNTIME_DIR=$work HALVARD_SCREENSHOTS=$out show "${HALVARD_SCREEN:-1366x768}" "$bin/hvadmin"
  ls -1 "$out"/hvadmin-*.png
fi

# The assistant's pages: a settings store of its own whose local connection
# is an SQLite shop with an orders table, walked through the pages.
halvard_ensure_packages sqlite3
tw=$work/tabwright
mkdir -p "$tw"
tw_halvard() { HALVARD_REGISTRY=$tw/registry.ini "$bin/halvard" "$@"; }
tw_halvard admin set --type SQLite --database "$tw/admin.db" --rebuild --yes >/dev/null
sqlite3 "$tw/shop.db" "CREATE TABLE orders (id int PRIMARY KEY, name varchar(50), qty int, sent varchar(1))"
sqlite3 "$tw/head.db" "CREATE TABLE orders (id int PRIMARY KEY, name varchar(50), qty int)"
tw_halvard conn set --local --name shop --type SQLite --database "$tw/shop.db" >/dev/null
tw_halvard conn set --remote --name head --type SQLite --database "$tw/head.db" >/dev/null
halvard_log "rendering the assistant's pages into $out"
HALVARD_REGISTRY=$tw/registry.ini XDG_RUNTIME_DIR=$work HALVARD_SCREENSHOTS=$out show "${HALVARD_SCREEN:-1280x900}" "$bin/tabwright"
ls -1 "$out"/tabwright-*.png
