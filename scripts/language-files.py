#!/usr/bin/env python3
"""The shipped language files, made from the keys the programs ask for.

The keys come from two places that are the programs' own: the lookups the
console and the assistant record while every window is shown
(HALVARD_TEXTS_RECORD, see scripts/language-files.sh) and the daemon's
message catalogue (common/ServiceMessages.cpp).

  language-files.py write RECORDED   writes LANGRES/English.ini and
                                     LANGRES/UserDefLang.ini
  language-files.py check RECORDED   fails when a key is missing from a
                                     shipped file or English.ini differs
"""
import codecs
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
LANGRES = ROOT / "LANGRES"
SECTIONS = ["HVAdmin", "Tabwright", "HalvardSrvc"]
SHIPPED = ["English.ini", "UserDefLang.ini", "S_CHINESE.ini", "T_CHINESE.ini"]
HEADER = {
    "English.ini": "; English texts of the Halvard programs, made from the programs' own defaults.\n"
                   "; Do not edit: scripts/language-files.sh write makes it anew.\n",
    "UserDefLang.ini": "; A language of your own: translate the text after each \"=\".\n"
                       "; Choose it in the console's or the assistant's language menu.\n",
}


def unescape(text):
    return re.sub(r"\\(.)", lambda m: {"t": "\t", "n": "\n", "r": "\r"}.get(m.group(1), m.group(1)), text)


def catalogue():
    """The daemon's messages: {"key", "default", category} rows."""
    source = (ROOT / "common" / "ServiceMessages.cpp").read_text(encoding="utf-8")
    rows = re.findall(r'\{"([A-Za-z0-9_]+)",\s*((?:"(?:[^"\\]|\\.)*"\s*)+),\s*Log\w+\}', source)
    texts = {}
    for key, parts in rows:
        value = "".join(re.findall(r'"((?:[^"\\]|\\.)*)"', parts))
        texts[key] = codecs.escape_decode(value.encode("utf-8"))[0].decode("utf-8")
    return texts


# Texts a window asks for only when it shows a message: the key and default
# pairs written out in the windows' code.
PAIR = re.compile(r'QStringLiteral\("([A-Za-z][A-Za-z0-9_]*)"\),\s*QStringLiteral\(((?:\s*"(?:[^"\\]|\\.)*")+)\s*\)')
LITERAL = re.compile(r'"((?:[^"\\]|\\.)*)"')
WINDOWS = {"HVAdmin": ["console", "common/widgets"], "Tabwright": ["assistant", "common/widgets"]}


def written_pairs(folder):
    for path in sorted((ROOT / folder).glob("*.cpp")):
        for key, literals in PAIR.findall(path.read_text(encoding="utf-8")):
            value = "".join(LITERAL.findall(literals))
            # Keys carry a prefix, a number or "msg"; other pairs are list items.
            keyish = "_" in key or any(c.isdigit() for c in key) or key.startswith("msg")
            if keyish and not key.endswith(("_FontName", "_FontSize")):
                yield key, codecs.escape_decode(value.encode("utf-8"))[0].decode("utf-8")


def keys(recorded):
    """{section: {key: default}} in first-seen order; keys compare without case."""
    table = {s: {} for s in SECTIONS}
    seen = {s: set() for s in SECTIONS}

    def add(section, key, default):
        if section not in table or key.lower() in seen[section]:
            return
        seen[section].add(key.lower())
        table[section][key] = default

    for line in pathlib.Path(recorded).read_text(encoding="utf-8").splitlines():
        section, key, default = line.split("\t", 2)
        add(section, key, unescape(default))
    for section, folders in WINDOWS.items():
        for folder in folders:
            for key, default in written_pairs(folder):
                add(section, key, default)
    for key, default in catalogue().items():
        add("HalvardSrvc", key, default)
    return table


def quoted(value):
    """A value the reader gives back as written: it trims blanks and takes off
    one pair of enclosing quotes, so such values are quoted once more."""
    if "\r" in value or "\n" in value:
        raise SystemExit(f"a default spans lines: {value!r}")
    if value != value.strip() or (len(value) >= 2 and value[0] == value[-1] == '"'):
        return f'"{value}"'
    return value


def render(table, name):
    out = [HEADER.get(name, "")]
    for section in SECTIONS:
        out.append(f"\n[{section}]\n")
        out += [f"{key}={quoted(value)}\n" for key, value in table[section].items()]
    return "".join(out)


def read_ini(path):
    sections, current = {}, None
    for raw in path.read_text(encoding="utf-8").splitlines():
        line = raw.strip()
        if not line or line.startswith(";"):
            continue
        if line.startswith("[") and line.endswith("]"):
            current = sections.setdefault(line[1:-1].lower(), set())
        elif "=" in line and current is not None:
            current.add(line.split("=", 1)[0].strip().lower())
    return sections


def check(table):
    faults = []
    expected = render(table, "English.ini")
    if (LANGRES / "English.ini").read_text(encoding="utf-8") != expected:
        faults.append("LANGRES/English.ini differs from the programs' defaults: run scripts/language-files.sh write")
    for name in SHIPPED:
        path = LANGRES / name
        if not path.is_file():
            faults.append(f"LANGRES/{name} is missing")
            continue
        try:
            shipped = read_ini(path)
        except UnicodeDecodeError:
            faults.append(f"LANGRES/{name} is not UTF-8")
            continue
        for section, texts in table.items():
            have = shipped.get(section.lower(), set())
            faults += [f"LANGRES/{name} [{section}] lacks {key}" for key in texts if key.lower() not in have]
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("write", "check"):
        raise SystemExit(__doc__)
    table = keys(sys.argv[2])
    if sys.argv[1] == "check":
        return check(table)
    for name in ("English.ini", "UserDefLang.ini"):
        (LANGRES / name).write_text(render(table, name), encoding="utf-8", newline="\r\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
