#!/usr/bin/env bash
# Writes the manual pages and the bash completion of the programs from the
# help texts they print, so that the three never disagree:
#   manuals.sh HALVARD FERROWIND OUTDIR [DESKTOP-PROGRAM ...]
# OUTDIR gets man1/halvard.1, man8/ferrowind.8, completions/halvard and
# completions/ferrowind, and man1/NAME.1 and completions/NAME for each desktop
# program (hvadmin, tabwright), whose --help needs no display; each page also
# as PAGE.gz, which is what gets installed.
set -euo pipefail
halvard=$1 ferrowind=$2 out=$3
shift 3
version=$("$halvard" --version | awk '{print $2}')
mkdir -p "$out/man1" "$out/man8" "$out/completions"

# Help text as troff: kept as printed (no filling), backslashes and leading
# dots escaped.
troff_text() {
  printf '.nf\n'
  sed -e 's/\\/\\e/g' -e "s/^\([.']\)/\\\\\&\1/" -e 's/-/\\-/g'
  printf '.fi\n'
}

# The groups of halvard, from the "Groups:" part of its help.
groups() {
  "$halvard" --help | awk '/^Groups:/ {on = 1; next} on && /^$/ {exit} on {print $1}'
}

# The commands of a group; a group that is a command of its own has none.
commands() {
  "$halvard" "$1" --commands 2>/dev/null || true
}

# Every option a help text names.
options() {
  { grep -o -- '--[A-Za-z][A-Za-z-]*' || true; } | sort -u | tr '\n' ' '
}

# ".TP" entries, one a pair of arguments: the tag, then its text.
entries() {
  while [ "$#" -ge 2 ]; do
    printf '.TP\n'
    printf '%s\n%s\n' "$1" "$2" | sed -e 's/-/\\-/g' -e "s/^\([.']\)/\\\\\&\1/"
    shift 2
  done
}

# The files every program of an installation reads or writes; PREFIX is /usr
# for the packages.
files_settings() {
  entries '/etc/halvard/registry.ini' \
    'the settings store (or the file $HALVARD_REGISTRY names), mode 0600, with its lock file registry.ini.lock: the admin database, the log switches, the folders and the keys of the stored secrets'
}
files_language() {
  entries 'PREFIX/share/halvard/Halvard.ini, PREFIX/share/halvard/LANGRES/' \
    'the shipped language choices and language files; Halvard.ini and LANGRES/ beside the program when either lies there (a build tree)'
}
files_daemon() {
  entries '/etc/halvard/Halvard.ini' 'the daemon'"'"'s language choice (section HalvardSrvc), beside the settings store' \
    '/var/log/halvard/' 'the run log, one YYYY-MM-DD.log a day, and ferrowind.stderr under the pid-file manager (the setting LogFolder; the program'"'"'s folder in a build tree)' \
    '/var/lib/halvard/' 'the work folder (the setting WorkFolder): the lock ferrowind.lock of the running daemon and the temporary archive TRNFF.Zip of folder and file tasks' \
    '/var/lib/halvard/admin.db' 'the usual place of an SQLite admin database (halvard admin set --type SQLite --database FILE)' \
    '/etc/systemd/system/VelmoorFerrowind.service' 'the unit that halvard service install (ferrowind --install) writes under systemd' \
    '/etc/halvard/services/VelmoorFerrowind.ini, /run/halvard/VelmoorFerrowind.pid' 'the registration and the pid file of the pid-file manager used without systemd'
}
files_user() {
  entries '~/.config/halvard/Halvard.ini' 'the user'"'"'s language choice of the console and the assistant in an installation ($XDG_CONFIG_HOME)' \
    '~/.local/share/halvard/' 'what the console and the assistant write in an installation: TaskScript/, HvAtc*.log, the task dump ($XDG_DATA_HOME)'
}

# The variables every program reads.
environment_settings() {
  entries 'HALVARD_REGISTRY' 'the settings store file instead of /etc/halvard/registry.ini'
}
environment_service() {
  entries 'HALVARD_SERVICE_BACKEND' 'systemd or pidfile: the service manager to use instead of the one found (systemd when it runs the machine)' \
    'HALVARD_SERVICE_DIR' 'one folder for the registration and the pid file of the pid-file manager instead of /etc/halvard/services and /run/halvard'
}
environment_texts() {
  entries 'HALVARD_TEXTS_RECORD' 'a file to which every lookup of a language text is appended (section, key, English text), to make the language files from'
}

{
  printf '.TH HALVARD 1 "" "Halvard %s" "Halvard"\n' "$version"
  printf '.SH NAME\nhalvard \\- administer a Halvard installation from the shell\n'
  printf '.SH SYNOPSIS\n.B halvard\n.I group command\n[\n.I options\n]\n'
  printf '.SH DESCRIPTION\n'
  "$halvard" --help | troff_text
  printf '.SH GROUPS\n'
  for g in $(groups); do
    printf '.SS %s\n' "$g"
    "$halvard" "$g" --help | troff_text
  done
  printf '.SH ENVIRONMENT\n'
  environment_settings
  entries 'HALVARD_APP_PASSWORD' 'the application password for the commands that change anything, instead of asking on the terminal' \
    'HALVARD_NEW_APP_PASSWORD' 'the new application password for password change, instead of asking twice'
  environment_service
  entries 'XDG_CONFIG_HOME' 'where language set --console and --assistant save the choice in an installation (default ~/.config)'
  environment_texts
  printf '.SH FILES\n'
  files_settings
  files_language
  files_daemon
  files_user
  printf '.SH EXIT STATUS\n'
  entries 0 'success' \
    1 'a failure, said in one line on stderr; nothing was changed' \
    2 'a mistake in the command line (an unknown group, command or option, a missing value)' \
    3 'track prepare: some tables were skipped and nothing was made for them (each is listed); service status: the service does not run'
  entries 4 'service status: the service is not installed or its state cannot be read'
  printf 'halvard status exits 0 when every task is good, 1 when a task is failing and 2 when the daemon is stopped, not running or not ticking, or the settings store or admin database cannot be read; task check exits 1 when it finds a problem.\n'
  printf '.SH SEE ALSO\n.BR ferrowind (8),\n.BR hvadmin (1),\n.BR tabwright (1)\n'
} >"$out/man1/halvard.1"

{
  printf '.TH FERROWIND 8 "" "Halvard %s" "Halvard"\n' "$version"
  printf '.SH NAME\nferrowind \\- the Halvard sync daemon\n'
  printf '.SH SYNOPSIS\n.B ferrowind\n[\n.I options\n]\n'
  printf '.SH DESCRIPTION\n'
  "$ferrowind" --help | troff_text
  printf '.SH ENVIRONMENT\n'
  environment_settings
  entries 'HALVARD_TICK_MS, HALVARD_WATCHDOG_MS' 'the periods in ms of the tick (5000) and the watchdog, shorter for tests'
  environment_service
  entries 'JOURNAL_STREAM' 'set by systemd: each line on stderr gets the priority the journal reads'
  environment_texts
  printf '.SH FILES\n'
  files_settings
  files_language
  files_daemon
  printf '.SH EXIT STATUS\n'
  entries 0 'stopped by SIGTERM or SIGINT; --once: the admin database was reached and every task run of the tick succeeded; the other options: done' \
    1 'a failure: another ferrowind holds the work folder, the service could not be installed, removed or started, or a --once tick failed' \
    2 'an unknown argument' \
    3 '--stop-service: the service does not run or is not installed'
  printf '.SH SEE ALSO\n.BR halvard (1),\n.BR hvadmin (1)\n'
} >"$out/man8/ferrowind.8"

{
  printf '# bash completion of halvard, written from its help texts.\n'
  cat <<'STATIC'
# The names a list command of the halvard being completed prints (the "name"
# values of its --json answer), one a line: nothing, and quietly, when the
# settings store or the admin database cannot be read within three seconds.
_halvard_names() {
  local program=${COMP_WORDS[0]/#\~/$HOME}
  [[ $program == */* ]] || program=$(type -P "$program") || return 0
  timeout 3 "$program" "$@" --json </dev/null 2>/dev/null |
    sed -n 's/^ *"name": "\(.*\)",\{0,1\}$/\1/p' | sed -e 's/\\"/"/g' -e 's/\\\\/\\/g'
}

# The lines on stdin that begin with the word being completed, quoted for
# the command line (a name may hold blanks).
_halvard_offer() {
  local line
  while IFS= read -r line; do
    [[ $line == "$cur"* ]] && COMPREPLY+=("$(printf '%q' "$line")")
  done
  return 0
}

# Values where a command takes one: true when the word being completed is one.
_halvard_values() {
  local group=${COMP_WORDS[1]} command=${COMP_WORDS[2]} kind=
  [[ $cur == -* ]] && return 1
  case " ${COMP_WORDS[*]} " in
    *" --local "*) kind=--local ;;
    *" --remote "*) kind=--remote ;;
  esac
  case $group:$command:$prev in
STATIC
  printf '    log:quick:quick) _halvard_offer < <(printf "%%s\\n" %s) ;;\n' \
    "$("$halvard" log --help | sed -n 's/^  quick \([a-z]*\) .*/\1/p' | tr '\n' ' ')"
  cat <<'STATIC'
    conn:*:--name) _halvard_offer < <(_halvard_names conn list $kind) ;;
    conn:test:--local | conn:test:--remote | track:*:--local | track:*:--remote | task:*:--local | task:*:--remote)
      _halvard_offer < <(_halvard_names conn list "$prev") ;;
    task:show:* | task:change:* | task:delete:* | task:pause:* | task:resume:* | task:check:* | task:run:* | \
      field:list:* | field:add:* | field:set:* | field:delete:*)
      [ "$COMP_CWORD" -eq 3 ] || return 1
      _halvard_offer < <(_halvard_names task list) ;;
    task:export:*)
      [[ $prev != -* ]] || return 1
      _halvard_offer < <(_halvard_names task list) ;;
    *) return 1 ;;
  esac
}

STATIC
  printf '_halvard() {\n'
  printf '  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} words\n'
  printf '  COMPREPLY=()\n'
  printf '  [ "$COMP_CWORD" -lt 3 ] || ! _halvard_values || return 0\n'
  printf '  if [ "$COMP_CWORD" -eq 1 ]; then\n'
  printf '    words="%s --help --version"\n' "$(groups | tr '\n' ' ')"
  printf '  else\n    case ${COMP_WORDS[1]} in\n'
  for g in $(groups); do
    cmds=$(commands "$g" | tr '\n' ' ')
    opts=$("$halvard" "$g" --help | options)
    printf '    %s)\n' "$g"
    if [ -n "$cmds" ]; then
      printf '      if [ "$COMP_CWORD" -eq 2 ]; then words="%s--help"; else words="%s"; fi ;;\n' "$cmds" "$opts"
    else
      printf '      words="%s" ;;\n' "$opts"
    fi
  done
  printf '    *) words="" ;;\n    esac\n  fi\n'
  printf '  COMPREPLY=($(compgen -W "$words" -- "$cur"))\n}\n'
  printf 'complete -o default -F _halvard halvard\n'
} >"$out/completions/halvard"

{
  printf '# bash completion of ferrowind, written from its help text.\n'
  printf 'complete -W "%s" ferrowind\n' "$("$ferrowind" --help | options)"
} >"$out/completions/ferrowind"

# The desktop programs: NAME, SYNOPSIS and DESCRIPTION from their help; the
# summary is the help's second line.
for program in "$@"; do
  name=$(basename "$program")
  upper=$(printf '%s' "$name" | tr '[:lower:]' '[:upper:]')
  summary=$("$program" --help | sed -n 2p)
  {
    printf '.TH %s 1 "" "Halvard %s" "Halvard"\n' "$upper" "$version"
    printf '.SH NAME\n%s \\- %s\n' "$name" "$summary"
    printf '.SH SYNOPSIS\n.B %s\n[\n.I options\n]\n' "$name"
    printf '.SH DESCRIPTION\n'
    "$program" --help | troff_text
    printf '.SH ENVIRONMENT\n'
    environment_settings
    [ "$name" != hvadmin ] || environment_service
    entries 'XDG_CONFIG_HOME, XDG_DATA_HOME' 'the user'"'"'s folders for the language choice and the written files in an installation' \
      'XDG_RUNTIME_DIR' 'where a running program listens, so that a second one of the same user gives way' \
      'HALVARD_SCREENSHOTS, HALVARD_TEXTS_SHOWN' 'a folder for pictures of each window and a file for the texts they show, for the help page'
    environment_texts
    printf '.SH FILES\n'
    files_settings
    files_language
    files_user
    [ "$name" != hvadmin ] || files_daemon
    printf '.SH EXIT STATUS\n'
    entries 0 'closed, or given way to a running one of the same user; --help, --version and --paths answered' \
      2 'an unknown option'
    printf '.SH SEE ALSO\n.BR halvard (1),\n.BR ferrowind (8)\n'
  } >"$out/man1/$name.1"
  {
    printf '# bash completion of %s, written from its help text.\n' "$name"
    printf 'complete -o default -W "%s" %s\n' "$("$program" --help | options)" "$name"
  } >"$out/completions/$name"
done

# Installed compressed, as Debian wants them; -n keeps the name and time out,
# so the same page gives the same bytes.
for page in "$out"/man1/*.1 "$out"/man8/*.8; do
  gzip -9n <"$page" >"$page.gz"
done
