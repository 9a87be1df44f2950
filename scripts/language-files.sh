#!/usr/bin/env bash
# The shipped language files against the keys the programs ask for: shows
# every window of the console and the assistant (the screenshot modes, no
# display needed) while each lookup is recorded, then
#   scripts/language-files.sh write   makes LANGRES/English.ini and
#                                     LANGRES/UserDefLang.ini anew
#   scripts/language-files.sh check   fails when a shipped file lacks a key,
#                                     a Chinese file leaves a text in English,
#                                     English.ini is out of date, a key is
#                                     built at run time, a window shows an
#                                     English text in Chinese or a control's
#                                     name in English, or the help page lacks
#                                     a picture (a test)
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-}" in write|check) ;; *) echo "usage: $0 write|check" >&2; exit 2 ;; esac
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Every window in each language, what it asks for and what it shows noted.
for language in english schinese tchinese; do
  [ "$1" = check ] || [ $language = english ] || continue
  HALVARD_TEXTS_RECORD=$tmp/texts-$language.tsv HALVARD_TEXTS_SHOWN=$tmp/shown-$language.tsv \
    HALVARD_SCREENSHOTS_OUT=$tmp/$language HALVARD_SCREENSHOTS_PLATFORM=offscreen \
    HALVARD_LANGUAGE=$language scripts/screenshots.sh >/dev/null
done
python3 scripts/language-files.py "$1" "$tmp/texts-english.tsv"
[ "$1" = check ] || exit 0
python3 scripts/language-files.py shown "$tmp"/shown-*.tsv
# The help page the programs open lies beside them with every picture it shows.
bin=${HALVARD_BIN:-build/service}
[ -f "$bin/Halvard.html" ] || { echo "$bin/Halvard.html is missing" >&2; exit 1; }
missing=0
for picture in $(grep -o 'src="[^"]*"' "$bin/Halvard.html" | sed 's/^src="//; s/"$//'); do
  [ -f "$bin/$picture" ] || { echo "$bin/Halvard.html shows $picture, which is missing" >&2; missing=1; }
done
exit $missing
