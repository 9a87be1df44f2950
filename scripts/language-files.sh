#!/usr/bin/env bash
# The shipped language files against the keys the programs ask for: shows
# every window of the console and the assistant (the screenshot modes, no
# display needed) while each lookup is recorded, then
#   scripts/language-files.sh write   makes LANGRES/English.ini and
#                                     LANGRES/UserDefLang.ini anew
#   scripts/language-files.sh check   fails when a shipped file lacks a key,
#                                     a Chinese file leaves a text in English,
#                                     English.ini is out of date, a key is
#                                     built at run time, or the help page
#                                     lacks a picture (a test)
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-}" in write|check) ;; *) echo "usage: $0 write|check" >&2; exit 2 ;; esac
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
HALVARD_TEXTS_RECORD=$tmp/texts.tsv HALVARD_SCREENSHOTS_OUT=$tmp/pictures HALVARD_SCREENSHOTS_PLATFORM=offscreen \
  HALVARD_LANGUAGE=english scripts/screenshots.sh >/dev/null
python3 scripts/language-files.py "$1" "$tmp/texts.tsv"
[ "$1" = check ] || exit 0
# The help page the programs open lies beside them with every picture it shows.
bin=${HALVARD_BIN:-build/service}
[ -f "$bin/Halvard.html" ] || { echo "$bin/Halvard.html is missing" >&2; exit 1; }
missing=0
for picture in $(grep -o 'src="[^"]*"' "$bin/Halvard.html" | sed 's/^src="//; s/"$//'); do
  [ -f "$bin/$picture" ] || { echo "$bin/Halvard.html shows $picture, which is missing" >&2; missing=1; }
done
exit $missing
