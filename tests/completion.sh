#!/usr/bin/env bash
# The bash completion of halvard offers values, not only options:
#   tests/completion.sh COMPLETION_FILE HALVARD
# sources the completion written at build time and calls its function as bash
# would (COMP_WORDS, COMP_CWORD), against a settings store and an SQLite
# admin database made with the real halvard: the quick sets of "log quick",
# connection names (of the kind asked, one with a blank) and task names; and
# nothing at all, without a message, when the store cannot be read.
set -euo pipefail
completion=$1 halvard=$2
tmp=$(mktemp -d /tmp/halvard-completion.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
export HALVARD_REGISTRY=$tmp/registry.ini HALVARD_APP_PASSWORD=
fail() { echo "$*" >&2; exit 1; }

sqlite3 "$tmp/shop.db" "CREATE TABLE Orders (OrderID integer PRIMARY KEY, Customer varchar(50));"
sqlite3 "$tmp/head.db" "CREATE TABLE Orders (OrderID integer PRIMARY KEY, Customer varchar(50));"
"$halvard" admin set --type SQLite --database "$tmp/admin.db" --rebuild --yes >/dev/null
"$halvard" conn set --local --name shop --type SQLite --database "$tmp/shop.db" >/dev/null
"$halvard" conn set --local --name "shop annex" --type SQLite --database "$tmp/shop.db" >/dev/null
"$halvard" conn set --remote --name head --type SQLite --database "$tmp/head.db" >/dev/null
(cd "$tmp" && "$halvard" track prepare --local shop --remote head --table Orders >"$tmp/track.log" 2>&1) ||
  fail "track prepare: $(cat "$tmp/track.log")"

source "$completion"
# The offers for a command line whose last word is being completed, sorted,
# one a line; what the function said on stdout or stderr fails the test
# (bash does not look at its exit status).
offers() {
  COMP_WORDS=("$halvard" "$@")
  COMP_CWORD=$#
  COMPREPLY=()
  local said
  said=$(_halvard 2>&1 || true)
  [ -z "$said" ] || fail "the completion said \"$said\" on: $*"
  _halvard || true
  [ "${#COMPREPLY[@]}" -eq 0 ] || printf '%s\n' "${COMPREPLY[@]}" | sort
}
expect() {
  local want=$1
  shift
  local got
  got=$(offers "$@")
  [ "$got" = "$(printf "$want")" ] || fail "halvard $*<TAB>: want \"$(printf "$want")\", got \"$got\""
}

expect 'current\nnone\nrunning\ntesting' log quick ''
expect 'running' log quick r
expect 'head' track prepare --local shop --remote ''
expect 'shop\nshop\\ annex' track prepare --remote head --local ''
expect 'shop\\ annex' track prepare --local 'shop '
expect 'head\nshop\nshop\\ annex' conn show --name ''
expect 'head' conn show --remote --name ''
expect 'HVTskD_A_Orders_\nHVTskVIU_A_Orders_' task show ''
expect 'HVTskVIU_A_Orders_' task pause HVTskV
expect 'HVTskD_A_Orders_\nHVTskVIU_A_Orders_' field list ''
# Options stay options, and a task name is not offered after one.
offers task show -- | grep -qx -- '--json' || fail "task show --<TAB> does not offer --json"
expect '' task show HVTskD_A_Orders_ HV

# A store that cannot be read: no offers, no message.
HALVARD_REGISTRY=$tmp/missing/registry.ini expect '' task show ''
chmod 000 "$tmp/admin.db"
[ "$(id -u)" = 0 ] || expect '' conn show --name ''
echo "completion: passed"
