#!/usr/bin/env bash
# The installed programs as a user who cannot write the installation:
#   tests/installed-desktop.sh BUILD_DIR [PREFIX]
# installs BUILD_DIR into a throwaway prefix ("cmake --install"), or takes the
# programs installed in PREFIX (tests/packages.sh), and runs them as a user
# who is not root (nobody, when the test runs as root; else the prefix is made
# read-only), with a home, a settings store and an admin database of its own:
# - hvadmin and tabwright read share/halvard: the language file from its
#   LANGRES, the help page there, ferrowind from sbin/, and they write their
#   files in $XDG_DATA_HOME/halvard (--paths);
# - a language choice (halvard language set; the windows' menus share its
#   code) is saved in $XDG_CONFIG_HOME/halvard/Halvard.ini, the daemon's
#   beside the settings store; what a saved file lacks is read from the
#   installed Halvard.ini, which stays as shipped;
# - a second hvadmin, started while one waits at its login, says so in the
#   chosen language, with the text of the shipped language file;
# - the daemon's unit lets it write /var/log/halvard, not bin/, when LogFolder
#   is not set, and the folder set when it is;
# - the daemon speaks the language chosen for it beside the settings store.
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")/.." && pwd)

tmp=$(mktemp -d /tmp/halvard-installed.XXXXXX)
chmod 755 "$tmp"
prefix=${2:-$tmp/prefix}
share=$prefix/share/halvard
home=$tmp/home
waiting=
# The hvadmin started in the background ends with the test, however it ends.
finish() {
  if [ -n "$waiting" ]; then
    kill "$waiting" 2>/dev/null || true
    wait "$waiting" 2>/dev/null || true
  fi
  [ "$(id -u)" = 0 ] || chmod -R u+w "$prefix" 2>/dev/null || true
  rm -rf "$tmp"
}
trap finish EXIT
trap 'exit 1' INT TERM HUP
[ -n "${2:-}" ] || cmake --install "$build" --prefix "$prefix" >/dev/null

mkdir -p "$home/run" "$home/tmp"
chmod 700 "$home/run"
if [ "$(id -u)" = 0 ]; then
  uid=65534
  chown -R "$uid:$uid" "$home"
  as_user=(setpriv --reuid="$uid" --regid="$uid" --clear-groups)
else
  uid=$(id -u)
  chmod -R a-w "$prefix"
  as_user=()
fi
# The user's whole environment: nothing of the test runner's leaks in.
# With run_exec set (a program started in the background) the shell's
# process becomes the program, so that $! is the program's pid.
run() {
  ${run_exec:+exec} "${as_user[@]}" env -i PATH=/usr/bin:/bin HOME="$home" TMPDIR="$home/tmp" XDG_RUNTIME_DIR="$home/run" \
    XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" HALVARD_REGISTRY="${registry:-$home/etc/registry.ini}" \
    HALVARD_APP_PASSWORD= QT_QPA_PLATFORM=offscreen "$@"
}
fail() { echo "$*" >&2; exit 1; }
# "Label: value" of a --paths answer.
path_of() { sed -n "s/^$2: *//p" <<<"$1"; }
expect() {
  local answer=$1 label=$2 want=$3
  [ "$(path_of "$answer" "$label")" = "$want" ] || fail "$label: want \"$want\" in:"$'\n'"$answer"
}
# The value of Key in Section of an INI file.
ini_value() { tr -d '\r' <"$1" | awk -v s="[$2]" -v k="$3" '$0 == s {on = 1; next} /^\[/ {on = 0} on && index($0, k "=") == 1 {print substr($0, length(k) + 2)}'; }

shipped=$(cat "$share/Halvard.ini")
own=$home/config/halvard/Halvard.ini

# ---- where the installed desktop programs read and write, before any choice
for program in hvadmin tabwright; do
  answer=$(run "$prefix/bin/$program" --paths)
  expect "$answer" "Settings folder" "$share"
  expect "$answer" "Language choice" "English.ini, read from $share/Halvard.ini"
  expect "$answer" "Language file" "$share/LANGRES/English.ini"
  expect "$answer" "Choice saved in" "$own"
  expect "$answer" "Help page" "$share/Halvard.html"
  expect "$answer" "Daemon" "$prefix/sbin/ferrowind"
  expect "$answer" "User files" "$home/data/halvard"
done

# ---- language choices of a user who is not root
out=$(run "$prefix/bin/halvard" language set --console tchinese) || fail "language set --console: $out"
grep -qF "in $own" <<<"$out" || fail "language set does not name $own: $out"
[ "$(ini_value "$own" HVAdmin LanguageFile)" = T_Chinese.ini ] || fail "the console's choice is not in $own"
# The assistant's choice is not in the user's file yet: the installed one gives it.
answer=$(run "$prefix/bin/tabwright" --paths)
expect "$answer" "Language choice" "English.ini, read from $share/Halvard.ini"
answer=$(run "$prefix/bin/hvadmin" --paths)
expect "$answer" "Language choice" "T_Chinese.ini, read from $own"
expect "$answer" "Language file" "$share/LANGRES/T_CHINESE.ini"
run "$prefix/bin/halvard" language set --assistant schinese >/dev/null
expect "$(run "$prefix/bin/tabwright" --paths)" "Language file" "$share/LANGRES/S_CHINESE.ini"
# The daemon's choice lies beside the settings store, where it runs.
run "$prefix/bin/halvard" language set --service tchinese >/dev/null
[ "$(ini_value "$home/etc/Halvard.ini" HalvardSrvc LanguageFile)" = T_Chinese.ini ] ||
  fail "the daemon's choice is not beside the settings store"
[ -z "$(ini_value "$own" HalvardSrvc LanguageFile)" ] || fail "the daemon's choice went to $own"
shown=$(run "$prefix/bin/halvard" language show)
grep -qE "^service +HalvardSrvc +T_Chinese.ini +$home/etc/Halvard.ini *$" <<<"$shown" || fail "language show: $shown"
grep -qE "^assistant +Tabwright +S_Chinese.ini +$own *$" <<<"$shown" || fail "language show: $shown"
# A settings store whose folder the user cannot make: a clear refusal, nothing written.
if out=$(registry=$share/etc/registry.ini run "$prefix/bin/halvard" language set --service english 2>&1); then
  fail "a choice the user cannot save was reported as saved: $out"
fi
grep -qF "$share/etc" <<<"$out" || fail "the refusal does not name the folder: $out"
[ "$(cat "$share/Halvard.ini")" = "$shipped" ] || fail "the installed Halvard.ini was changed"
[ ! -e "$share/etc" ] || fail "a folder was made in the installation"

# ---- a started hvadmin: the second one says the first runs, in the chosen
# language, with the text of the shipped language file. The first listens in
# the user's runtime folder.
run_exec=1 run "$prefix/bin/hvadmin" >"$tmp/first.log" 2>&1 &
waiting=$!
for _ in $(seq 600); do
  [ -S "$home/run/hvadmin-TFrmAdmin" ] && break
  kill -0 "$waiting" 2>/dev/null || fail "hvadmin ended: $(cat "$tmp/first.log")"
  sleep 0.1
done
said=$(run "$prefix/bin/hvadmin" 2>&1 >/dev/null)
text=$(ini_value "$share/LANGRES/T_CHINESE.ini" HVAdmin msgAlreadyRun)
# Qt may say more on standard error; the console's own line must be there.
[ -n "$text" ] && grep -qxF "$text" <<<"$said" || fail "a second hvadmin said \"$said\", not \"$text\""
kill "$waiting"
wait "$waiting" 2>/dev/null || true
waiting=
# Nothing of the started console is left running.
for cmdline in /proc/[0-9]*/cmdline; do
  [ "$(tr '\0' '\n' <"$cmdline" 2>/dev/null | head -n 1)" != "$prefix/bin/hvadmin" ] ||
    fail "hvadmin (process ${cmdline//[^0-9]/}) still runs after the test ended it"
done

# ---- the daemon's run log: /var/log/halvard when installed, else as set
unit=$(run "$prefix/bin/halvard" service unit)
grep -qx "ReadWritePaths=-/var/log/halvard" <<<"$unit" || fail "the unit does not open /var/log/halvard: $unit"
! grep -q "ReadWritePaths=-$prefix/bin" <<<"$unit" || fail "the unit opens bin/ for the log: $unit"
out=$(run "$prefix/bin/halvard" setting set LogFolder "$home/logs" 2>&1) || fail "setting set LogFolder: $out"
grep -qx "ReadWritePaths=-$home/logs" <<<"$(run "$prefix/bin/halvard" service unit)" || fail "LogFolder is not kept"

# ---- the daemon speaks the language chosen for it: its first words (no
# admin database is set) are texts of the shipped language file.
out=$(run "$prefix/bin/halvard" setting set WorkFolder "$home/work" 2>&1) || fail "setting set WorkFolder: $out"
said=$(run timeout 60 "$prefix/sbin/ferrowind" --once 2>&1 || true)
first=$(head -n 1 <<<"$said")
[ -n "$first" ] && grep -qxF "$first" <(cut -d= -f2- "$share/LANGRES/T_CHINESE.ini") ||
  fail "the daemon did not speak its chosen language: $said"

[ ! -e "$home/data/halvard/Halvard.ini" ] || fail "a settings file was written among the user's files"
[ "$(cat "$share/Halvard.ini")" = "$shipped" ] || fail "the installed Halvard.ini was changed"
echo "installed desktop programs: passed"
