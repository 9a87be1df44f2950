#!/usr/bin/env bash
# The worked example of README.md on a fresh installation:
#   tests/worked-example.sh BUILD_DIR postgresql|sqlite [PREFIX]
# installs BUILD_DIR into a throwaway prefix ("cmake --install"), or takes the
# programs installed in PREFIX (tests/packages.sh), takes the
# example's commands from README.md as they are written there and runs them
# with the installed programs. Only what a test host cannot have is changed,
# the same way in every command: the host's folders (/var/lib/halvard,
# /var/log/halvard, /srv) lie under a throwaway root; the head office is the
# test PostgreSQL server (postgresql) or an SQLite file (sqlite); passwords
# come from standard input instead of the terminal and the rebuild is
# confirmed with --yes; the service runs under the pid-file manager, and the
# log is followed for two seconds. Then a new order at the shop must reach
# the head office and the document folder must arrive.
set -euo pipefail
build=$(cd "$1" && pwd)
mode=$2
src=$(cd "$(dirname "$0")/.." && pwd)

if [ "$mode" = postgresql ] && [ -z "${HALVARD_TEST_PG_HOST:-}" ]; then
  if [ "${HALVARD_REQUIRE_SERVERS:-}" = 1 ]; then
    echo "the PostgreSQL test server is not running (HALVARD_TEST_PG_* unset)" >&2
    exit 1
  fi
  echo "SKIP: the PostgreSQL test server is not running"
  exit 77
fi

tmp=$(mktemp -d /tmp/halvard-example.XXXXXX)
chmod 755 "$tmp"
prefix=${3:-$tmp/prefix} root=$tmp/root
pgdb=hv_example_$$
pg() {
  PGPASSWORD=$HALVARD_TEST_PG_PASSWORD psql -h "$HALVARD_TEST_PG_HOST" -p "$HALVARD_TEST_PG_PORT" \
    -U "$HALVARD_TEST_PG_USER" -v ON_ERROR_STOP=1 -qAt "$@"
}
finish() {
  halvard service stop >/dev/null 2>&1 || true
  halvard service uninstall >/dev/null 2>&1 || true
  # A daemon the manager could not stop ends with the test all the same.
  local pid
  pid=$(cat "${HALVARD_SERVICE_DIR:-$tmp}/VelmoorFerrowind.pid" 2>/dev/null) && kill "$pid" 2>/dev/null || true
  [ "$mode" = postgresql ] && pg -d "$HALVARD_TEST_PG_DB" -c "DROP DATABASE IF EXISTS $pgdb WITH (FORCE)" || true
  rm -rf "$tmp"
}
trap finish EXIT
trap 'exit 1' INT TERM HUP

[ -n "${3:-}" ] || cmake --install "$build" --prefix "$prefix" >/dev/null
export PATH=$prefix/bin:$PATH
export HALVARD_REGISTRY=$root/etc/halvard/registry.ini HALVARD_APP_PASSWORD=
export HALVARD_SERVICE_BACKEND=pidfile HALVARD_SERVICE_DIR=$root/run/halvard HALVARD_TICK_MS=500
[ "$(command -v halvard)" = "$prefix/bin/halvard" ]

# ---- the installed layout: the programs read Halvard.ini in share/halvard,
# the manual pages and the completion are there and load.
for f in sbin/ferrowind bin/hvadmin bin/tabwright share/man/man1/halvard.1.gz share/man/man8/ferrowind.8.gz \
  share/bash-completion/completions/halvard share/bash-completion/completions/ferrowind; do
  [ -e "$prefix/$f" ] || { echo "not installed: $f" >&2; exit 1; }
done
compgen -G "$prefix/lib/*/libqordes.so.1" >/dev/null || compgen -G "$prefix/lib*/libqordes.so.1" >/dev/null ||
  { echo "libqordes is not installed" >&2; exit 1; }
halvard language show --json | grep -q "\"settingsFile\": \"$prefix/share/halvard/Halvard.ini\"" ||
  { echo "halvard does not read $prefix/share/halvard/Halvard.ini" >&2; halvard language show >&2; exit 1; }
bash -c "source '$prefix/share/bash-completion/completions/halvard' && complete -p halvard" >/dev/null

# ---- the host the example takes for granted: the shop's database with its
# orders, the head office's table, the two folders and the work folder.
mkdir -p "$root/etc/halvard" "$root/var/lib/halvard" "$root/var/log/halvard" "$root/srv/shop/outbox" \
  "$root/srv/head/inbox" "$root/work"
echo "delivery note" >"$root/srv/shop/outbox/note.txt"
orders="CREATE TABLE Orders (OrderID integer PRIMARY KEY, Customer varchar(50), Amount numeric(10,2))"
sqlite3 "$root/srv/shop/shop.db" "$orders; INSERT INTO Orders VALUES (1, 'Ada', 10.50), (2, 'Bo', 7.25);"
if [ "$mode" = postgresql ]; then
  pg -d "$HALVARD_TEST_PG_DB" -c "CREATE DATABASE $pgdb"
  pg -d "$pgdb" -c "$orders" -c "INSERT INTO Orders VALUES (1, 'Ada', 10.50), (2, 'Bo', 7.25)"
  head_orders() { pg -d "$pgdb" -c "SELECT OrderID, Customer FROM Orders ORDER BY OrderID"; }
else
  sqlite3 "$root/srv/head/head.db" "$orders; INSERT INTO Orders VALUES (1, 'Ada', 10.50), (2, 'Bo', 7.25);"
  head_orders() { sqlite3 "$root/srv/head/head.db" "SELECT OrderID, Customer FROM Orders ORDER BY OrderID"; }
fi

# ---- the example's commands: the indented lines of README.md from "A worked
# example" to the next paragraph, continuation lines joined, comments left out.
example=$(awk '/^A worked example/ {on = 1} on && /^SQL Server connections/ {exit}
               on && /^    / {sub(/^    /, ""); print}' "$src/README.md" |
  sed -e ':a' -e '/\\$/{N;s/\\\n *//;ba' -e '}' | sed -e 's/[[:space:]]*#.*$//' -e '/^$/d')
[ "$(grep -c '^halvard ' <<<"$example")" -ge 10 ] || { echo "the worked example was not found in README.md" >&2; exit 1; }

# The changes a test host needs, the same for every command.
adapt() {
  local c=$1
  c=${c//\/var\/lib\/halvard/$root/var/lib/halvard}
  c=${c//\/var\/log\/halvard/$root/var/log/halvard}
  c=${c//\/srv\//$root/srv/}
  c=${c//--rebuild/--rebuild --yes}
  c=${c//halvard log tail -f/timeout 2 halvard log tail -f}
  if [ "$mode" = postgresql ]; then
    c=${c//--server 10.0.0.5 --port 5432 --database head --user sync --ask-password/--server $HALVARD_TEST_PG_HOST --port $HALVARD_TEST_PG_PORT --database $pgdb --user $HALVARD_TEST_PG_USER --password-stdin}
  else
    c=${c//--type PostgreSQL --server 10.0.0.5 --port 5432 --database head --user sync --ask-password/--type SQLite --database $root/srv/head/head.db}
  fi
  printf '%s' "$c"
}

cd "$root/work"
# The daemon keeps its lock and archives in the work folder, /var/lib/halvard
# by default: here under the throwaway root.
halvard admin set --type SQLite --database "$root/var/lib/halvard/admin.db" --yes >/dev/null
halvard setting set WorkFolder "$root/var/lib/halvard" >/dev/null

while IFS= read -r line; do
  command=$(adapt "$line")
  echo "+ $command"
  if [ "$line" = "halvard status" ]; then
    # Is it working? Once the daemon has ticked, every task is good.
    for _ in $(seq 1 120); do
      halvard status >/dev/null 2>&1 && break
      sleep 0.5
    done
  fi
  status=0
  bash -c "$command" <<<"${HALVARD_TEST_PG_PASSWORD:-}" || status=$?
  # 124: the log was followed until the timeout ended it.
  [ "$status" -eq 0 ] || { [ "$status" -eq 124 ] && [[ $command == *"log tail -f"* ]]; }
done <<<"$example"

# ---- what the example promises: a new order reaches the head office, the
# documents arrive.
# A run now could be overwritten by the daemon rescheduling a running task:
# wait until the change task has run and is idle.
for _ in $(seq 1 120); do
  halvard task list | grep -E '^2 +HVTskVIU_A_Orders_ .* ok ' >/dev/null && break
  sleep 0.5
done
sqlite3 "$root/srv/shop/shop.db" "INSERT INTO Orders (OrderID, Customer, Amount) VALUES (3, 'Cy', 3.00)"
halvard task run HVTskVIU_A_Orders_ >/dev/null
for _ in $(seq 1 120); do
  head_orders | grep -q '^3|Cy$' && [ -f "$root/srv/head/inbox/note.txt" ] && break
  sleep 0.5
done
head_orders | grep -q '^3|Cy$' || { echo "the new order did not reach the head office:" >&2; head_orders >&2; exit 1; }
cmp "$root/srv/shop/outbox/note.txt" "$root/srv/head/inbox/note.txt"
halvard status
# The daemon took its settings file from share/halvard, not a new one beside itself.
[ ! -e "$prefix/sbin/Halvard.ini" ] || { echo "ferrowind wrote $prefix/sbin/Halvard.ini" >&2; exit 1; }
echo "worked example ($mode): passed"
