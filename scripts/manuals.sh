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
  printf '.SH FILES\n.TP\n/etc/halvard/registry.ini\nthe settings store (or $HALVARD_REGISTRY)\n'
  printf '.SH SEE ALSO\n.BR ferrowind (8)\n'
} >"$out/man1/halvard.1"

{
  printf '.TH FERROWIND 8 "" "Halvard %s" "Halvard"\n' "$version"
  printf '.SH NAME\nferrowind \\- the Halvard sync daemon\n'
  printf '.SH SYNOPSIS\n.B ferrowind\n[\n.I options\n]\n'
  printf '.SH DESCRIPTION\n'
  "$ferrowind" --help | troff_text
  printf '.SH SEE ALSO\n.BR halvard (1)\n'
} >"$out/man8/ferrowind.8"

{
  printf '# bash completion of halvard, written from its help texts.\n'
  printf '_halvard() {\n'
  printf '  local cur=${COMP_WORDS[COMP_CWORD]} words\n'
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
