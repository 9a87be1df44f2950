#!/usr/bin/env python3
"""The shipped language files, made from the keys the programs ask for.

The keys come from places that are the programs' own: the lookups the
console and the assistant record while every window is shown
(HALVARD_TEXTS_RECORD, see scripts/language-files.sh), the windows' key
tables (key and default pairs) and the daemon's message catalogue
(engine/ServiceMessages.cpp). A key built at run time fails the check.

English.ini and UserDefLang.ini take the English defaults, except where a
default is a control's name: scripts/english-texts.ini gives those texts.

  language-files.py write RECORDED   writes LANGRES/English.ini and
                                     LANGRES/UserDefLang.ini
  language-files.py check RECORDED   fails when a key is missing from a
                                     shipped file, a Chinese file leaves a
                                     text in English or English.ini differs
  language-files.py shown SHOWN...   fails when a window showed English in
                                     Chinese or a control's name in English
"""
import codecs
import difflib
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
    source = (ROOT / "engine" / "ServiceMessages.cpp").read_text(encoding="utf-8")
    rows = re.findall(r'\{"([A-Za-z0-9_]+)",\s*((?:"(?:[^"\\]|\\.)*"\s*)+),\s*Log\w+\}', source)
    texts = {}
    for key, parts in rows:
        value = "".join(re.findall(r'"((?:[^"\\]|\\.)*)"', parts))
        texts[key] = codecs.escape_decode(value.encode("utf-8"))[0].decode("utf-8")
    return texts


# Texts a window asks for only in some states (messages, run states, lists
# filled later): the key and default pairs of the windows' key tables.
PAIR = re.compile(r'QStringLiteral\("([A-Za-z][A-Za-z0-9_]*)"\),\s*QStringLiteral\(((?:\s*"(?:[^"\\]|\\.)*")+)\s*\)')
LITERAL = re.compile(r'"((?:[^"\\]|\\.)*)"')
WINDOWS = {"HVAdmin": ["console", "common/widgets", "common/admin/LogSwitches.cpp"],
           "Tabwright": ["assistant", "common/widgets"]}
# The console reads the lists it shares with the assistant from the
# assistant's section; their keys have no console prefix.
SHARED_LISTS = ("RG_ExecCycle_", "RG_IfDeleteDest_", "RG_sys_UpdSrc_")
# A key put together at run time ("L_CB%1", Prefix + number): the shipped
# files cannot know it, so the windows keep their keys in tables. A line is
# taken for one when a blank-free literal with a placeholder meets a lookup,
# a key/default pair or a name that says key.
BUILT_LITERAL = re.compile(r'QStringLiteral\("[A-Za-z0-9_]*%\d[A-Za-z0-9_%]*"\)')
KEY_USE = re.compile(r'\b(?:Text|SectionText|Format)\(|\{QStringLiteral\(|\bkey\b', re.IGNORECASE)
NUMBERED_LOOKUP = re.compile(r'\b(?:Text|SectionText|Format)\([^;]*\+\s*QString::number\(')
# Texts the shipped English file gives where the programs' default is a
# control's name (the assistant's buttons, labels and groups).
ENGLISH_TEXTS = ROOT / "scripts" / "english-texts.ini"


def sources(place):
    path = ROOT / place
    return [path] if path.is_file() else sorted(path.glob("*.cpp"))


# A pair looked up in a named section ("SectionText(TLanguage::HVAdminSection(), ...").
IN_SECTION = re.compile(r'SectionText\(TLanguage::(\w+)Section\(\),\s*$')


def keyish(word):
    return re.fullmatch(r"[A-Za-z][A-Za-z0-9_]*", word) is not None and (
        "_" in word or any(c.isdigit() for c in word) or word.startswith("msg")
        or re.search(r"[a-z][A-Z]", word) is not None)


def message_key(word):
    return re.fullmatch(r"msg[A-Za-z0-9_]*|[A-Za-z]+_?[0-9]+", word) is not None


def written_pairs(place):
    """(key, default, section or None) of the pairs written in place."""
    for path in sources(place):
        text = path.read_text(encoding="utf-8")
        for match in PAIR.finditer(text):
            key, literals = match.groups()
            value = "".join(LITERAL.findall(literals))
            named = IN_SECTION.search(text, max(0, match.start() - 80), match.start())
            # Keys carry a prefix ("S_", "msg", "stsbar"), a number or a name
            # in two words; other pairs are list items ("int", "Name").
            # Two keys side by side (a caption and a text passed on) are no pair.
            if keyish(key) and not message_key(value) and not key.endswith(("_FontName", "_FontSize")):
                yield key, codecs.escape_decode(value.encode("utf-8"))[0].decode("utf-8"), named and named.group(1)


def built_keys():
    """Lookups whose key is built at run time, as "file:line"."""
    found = []
    for places in WINDOWS.values():
        # Folders of windows; a single file is read for its key table alone.
        for place in (p for p in places if (ROOT / p).is_dir()):
            for path in sources(place):
                for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
                    if (BUILT_LITERAL.search(line) and KEY_USE.search(line)) or NUMBERED_LOOKUP.search(line):
                        found.append(f"{path.relative_to(ROOT)}:{number}")
    return sorted(set(found))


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
    for section, places in WINDOWS.items():
        for place in places:
            for key, default, named in written_pairs(place):
                shared = section == "HVAdmin" and place == "console" and key.startswith(SHARED_LISTS)
                add(named or ("Tabwright" if shared else section), key, default)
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


def read_ini(path):
    """{section lowered: {key lowered: value}}, read as the programs do: one
    pair of enclosing quotes taken off."""
    sections, current = {}, None
    for raw in path.read_text(encoding="utf-8").splitlines():
        line = raw.strip()
        if not line or line.startswith(";"):
            continue
        if line.startswith("[") and line.endswith("]"):
            current = sections.setdefault(line[1:-1].lower(), {})
        elif "=" in line and current is not None:
            key, value = (part.strip() for part in line.split("=", 1))
            if len(value) >= 2 and value[0] == value[-1] == '"':
                value = value[1:-1]
            current[key.lower()] = value
    return sections


def render(table, name):
    """A shipped file: the defaults, and for English.ini and its template
    UserDefLang.ini the English texts where a default is a control's name."""
    english = read_ini(ENGLISH_TEXTS)
    out = [HEADER.get(name, "")]
    for section in SECTIONS:
        out.append(f"\n[{section}]\n")
        for key, value in table[section].items():
            value = english.get(section.lower(), {}).get(key.lower(), value)
            out.append(f"{key}={quoted(value)}\n")
    return "".join(out)


# The Chinese files: a text of Latin words alone was left in English.
TRANSLATED = ("S_CHINESE.ini", "T_CHINESE.ini")
KEPT_AS_IS = {"Halvard Tabwright"}  # the program's name


def untranslated(value):
    return (re.search(r"[A-Za-z]{2,}", value) is not None and re.search(r"[\u3400-\u9fff]", value) is None
            and value not in KEPT_AS_IS)


def check(table):
    faults = [f"{where}: the key is built at run time; keep it in the window's key table" for where in built_keys()]
    for section, texts in read_ini(ENGLISH_TEXTS).items():
        known = {key.lower() for name, keys in table.items() if name.lower() == section for key in keys}
        faults += [f"scripts/english-texts.ini [{section}] names {key}, which no program asks for"
                   for key in texts if key not in known]
    expected = render(table, "English.ini")
    shipped = (LANGRES / "English.ini").read_text(encoding="utf-8")
    if shipped != expected:
        # The lines that differ say which window asked for what.
        diff = difflib.unified_diff(shipped.splitlines(), expected.splitlines(), "LANGRES/English.ini", "recorded",
                                    lineterm="", n=0)
        faults.append("LANGRES/English.ini differs from the programs' defaults: run scripts/language-files.sh write\n" +
                      "\n".join(list(diff)[:40]))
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
            have = shipped.get(section.lower(), {})
            faults += [f"LANGRES/{name} [{section}] lacks {key}" for key in texts if key.lower() not in have]
            if name in TRANSLATED:
                faults += [f"LANGRES/{name} [{section}] {key} is not translated: {have[key.lower()]}"
                           for key in texts if not key.endswith("_FontName") and untranslated(have.get(key.lower(), ""))]
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


# What the screenshot runs' windows may show in Latin words under Chinese:
# names of products and database kinds, and the example data of
# scripts/screenshots.sh.
NOT_WORDS = {"Halvard Tabwright", "SQL Server", "SQLite", "PostgreSQL", "odbc", "Oracle", "---",
             "shop", "head", "orders", "warehouse"}
CONTROL_NAME = re.compile(r"[A-Za-z]+(?:_\w+)+|(?:Btn|lbl|GB|RG|CB|TS)[A-Z]\w*")


def shown(files):
    """Texts the windows showed (shown-<language>.tsv, "picture TAB text"):
    English under Chinese, or a control's name in English, is a fault."""
    faults = set()
    for path in map(pathlib.Path, files):
        language = path.stem.split("-", 1)[1]
        for line in path.read_text(encoding="utf-8").splitlines():
            picture, text = line.split("\t", 1)
            if language == "english" and CONTROL_NAME.fullmatch(text):
                faults.add(f"{picture} in English shows the control name {text}")
            elif language != "english" and text not in NOT_WORDS and untranslated(text):
                faults.add(f"{picture} in {language} shows English: {text}")
    for fault in sorted(faults):
        print(fault, file=sys.stderr)
    return 1 if faults else 0


def main():
    if len(sys.argv) >= 2 and sys.argv[1] == "shown":
        return shown(sys.argv[2:])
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
