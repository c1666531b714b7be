#!/usr/bin/env python3
"""Profile files with the odd lines such files collect, and the comparison of two readers.

  profiles.py generate FOLDER [--seed N] [--count N]
      writes COUNT files 0000.ini ... into FOLDER (made anew) and their names into
      FOLDER/index.txt; the same seed gives the same files
  profiles.py compare FOLDER SYSTEM PROJECT
      compares the outputs of the system's and the project's reader over FOLDER (one line per
      file: NAME COUNT HEX TAIL); prints every file whose value differs with its bytes, then a
      summary line; exit status 1 when any differs

A file with an encoding mark (UTF-8 or UTF-16) holds Unicode text, which the system's ANSI
reader gives in the ANSI code page (1252 in Wine's default locale) and the project's reader,
whose ANSI is UTF-8, in UTF-8: the project's answer is recoded before the comparison. The
generator keeps long values in such files to ASCII and their other text to characters whose
1252 form is certain (in the code page, or none at all, which gives '?').
"""

import argparse
import os
import random
import shutil
import sys

SECTION = "Run-Time Options"

# Headers of the section the installation test reads, and of others, as they are found.
TARGET_HEADERS = [
    "[Run-Time Options]", "[run-time options]", "[RUN-TIME OPTIONS]", "[ Run-Time Options ]",
    "[\tRun-Time Options\t]", "[Run-Time Options", "[Run-Time Options]]x", "[Run-Time Options]]",
    "[Run-Time Options] ]", "[Run-Time Options]x", "[Run-Time Options] ; comment",
    "[Run-Time Options]x]", "[[Run-Time Options]]", "[Run-Time]Options]", "[Run-Time Options\0x]",
    "[Run-Time Options\0]", " [Run-Time Options]", "\t[Run-Time Options]", ";[Run-Time Options]",
    "[Run-Time  Options]", "[Run-Time Options\f]", "[Run-Time Options\x1a]", "[Run-Time Options\v]",
    "\x1a[Run-Time Options]", "[Run-Time Options]\x1a", "[Run-Time Options ", "[Run-Time Options\t",
    "[Run-Time Options]AttachedPath=on the header line", "[Run-Time Options][Other]",
    "[Run-Time Options=x]", "[\"Run-Time Options\"]", "[Run-Time Options]\0tail",
]
OTHER_HEADERS = [
    "[Other]", "[Settings]", "[]", "[ ]", "[", "]", "[Run-Time]", "[Options]", "[Run-Time Option]",
    "[Run-Time Options2]", "[Other", "[Other]]", "[\0]", "[;]",
]

# Lines that set, or seem to set, the key; VALUE stands for the value.
KEY_LINES = [
    "AttachedPath=VALUE", "attachedpath=VALUE", "ATTACHEDPATH=VALUE", " AttachedPath = VALUE ",
    "\tAttachedPath\t=\tVALUE\t", "AttachedPath", "AttachedPath =", "AttachedPath\0x=VALUE",
    "Attached\0Path=VALUE", "AttachedPath\0=VALUE", ";AttachedPath=VALUE", "AttachedPath==VALUE",
    "AttachedPath:VALUE", "Attached Path=VALUE", "AttachedPathX=VALUE", "XAttachedPath=VALUE",
    "\x1aAttachedPath=VALUE", "AttachedPath\f=VALUE", "AttachedPath=VALUE\x1a",
    "AttachedPath\v=\vVALUE", "AttachedPath= VALUE", "AttachedPath =VALUE ; comment",
    "#AttachedPath=VALUE", "\"AttachedPath\"=VALUE", "AttachedPath \0=VALUE", "[AttachedPath=VALUE",
]

FILLER_LINES = [
    "", " ", "\t", " \t ", "; a comment", ";", "# hash comment", "Other=1", "=", "==", "=VALUE",
    "\x1a", "\0", "\f", "\v", "Key", "Key=", "Version = 3", "[Run-Time Options", "a=b=c",
    "AttachedPathname=elsewhere", "; AttachedPath=in a comment",
]

END_OF_LINE = ["\n", "\r\n", "\r", "\n\r", "\r\r\n", "\n\n", "\r\n\r\n", "\r\r"]

PLAIN_VALUES = [
    "", "c:\\data\\abc", "d:\\kestrune\\data\\", "x", " ", "  ", "\t", "\f", "\v", "\x1a", " \t ",
    "0", "=", "a=b", ";", "; not a comment", "[x]", "]", "[", "\\\\server\\share\\abc", "c:\\a b\\c",
]
QUOTED_VALUES = [
    "\"c:\\data\"", "'c:\\data'", "\"", "'", "\"\"", "''", "\"'", "'\"", "\"x'", "\"a\"b\"",
    "\" x \"", "\"\"x\"\"", "\"x", "x\"", "'x", "\"\t\"", "\" \"", "\"\0\"", "\"ab\0cd\"",
    "\"ab\"\0x", "' '", "\"\"\"",
]
NUL_VALUES = ["ab\0cd", "\0abc", "\0", "abc\0", " \0 x", "\"\0x"]
# Text outside ASCII: ANSI bytes as such (bytes), and Unicode text for files with a mark.
ANSI_VALUES = [
    b"c:\\B\xfccher", b"\xe9t\xe9", b"\x81\x8d\x8f\x90\x9d", b"\xa0", b"\xa0x\xa0", b"\xff",
    b"c:\\B\xc3\xbccher", b"\xe4\xb8\x80", b"\x80", b"\x85",
]
UNICODE_VALUES = ["c:\\B\u00fccher", "\u00e9t\u00e9", "\u20ac", "\u4e00", "x\u2620", "\u00a0", "\u00df\u4e2d"]


def long_value(rng):
    """A value near the reader's 511 bytes, or far beyond, sometimes quoted."""
    length = rng.choice([rng.randint(505, 515), rng.randint(505, 515), rng.randint(1000, 4000), 509, 510, 511, 512])
    alphabet = "abcdefghijklmnopqrstuvwxyz0123456789\\:. "
    text = "".join(rng.choice(alphabet) for _ in range(length))
    text = "L" + text[1:-1] + "E"
    if rng.random() < 0.4:
        quote = rng.choice("\"'")
        inner = text[: rng.choice([508, 509, 510, 511, 512, 513, len(text)])]
        text = quote + inner + quote
    return text


def value(rng, unicode_text):
    kind = rng.random()
    if kind < 0.35:
        return rng.choice(PLAIN_VALUES)
    if kind < 0.55:
        return rng.choice(QUOTED_VALUES)
    if kind < 0.65:
        return rng.choice(NUL_VALUES)
    if kind < 0.8:
        if unicode_text:
            return rng.choice(UNICODE_VALUES)
        return rng.choice(ANSI_VALUES)
    return long_value(rng)


def key_line(rng, unicode_text, tag):
    line = rng.choice(KEY_LINES) if rng.random() < 0.8 else "AttachedPath=VALUE"
    chosen = value(rng, unicode_text)
    if isinstance(chosen, bytes):
        head, _, tail = line.partition("VALUE")
        return head.encode("latin-1") + chosen + tail.encode("latin-1") if "VALUE" in line else line.encode("latin-1")
    # A plain value also tells which line the reader took.
    if chosen in ("c:\\data\\abc", "x"):
        chosen = chosen + tag
    return line.replace("VALUE", chosen)


def filler(rng):
    return rng.choice(FILLER_LINES).replace("VALUE", "filler")


def lines_of(rng, unicode_text):
    """The file's lines in order, each str or bytes, without their ends."""
    lines = []
    counter = iter(range(1000))
    tag = lambda: "#%d" % next(counter)
    for _ in range(rng.randint(0, 3)):
        lines.append(filler(rng))
    if rng.random() < 0.3:  # keys before any section
        lines.append(key_line(rng, unicode_text, tag()))
    for _ in range(rng.randint(1, 4)):
        roll = rng.random()
        if roll < 0.6:
            lines.append(rng.choice(TARGET_HEADERS) if rng.random() < 0.7 else "[Run-Time Options]")
        else:
            lines.append(rng.choice(OTHER_HEADERS))
        for _ in range(rng.randint(0, 4)):
            lines.append(key_line(rng, unicode_text, tag()) if rng.random() < 0.6 else filler(rng))
    if rng.random() < 0.2:  # a duplicate of the section at the end
        lines.append("[Run-Time Options]")
        lines.append(key_line(rng, unicode_text, tag()))
    return lines


def file_bytes(rng):
    mark = rng.random()
    encoding = "ansi" if mark < 0.8 else ("utf-8" if mark < 0.92 else rng.choice(["utf-16-le", "utf-16-be"]))
    unicode_text = encoding != "ansi"
    parts = []
    lines = lines_of(rng, unicode_text)
    for number, line in enumerate(lines):
        parts.append(line)
        last = number == len(lines) - 1
        parts.append("" if last and rng.random() < 0.3 else rng.choice(END_OF_LINE))
    if encoding == "ansi":
        return b"".join(p if isinstance(p, bytes) else p.encode("latin-1") for p in parts)
    text = "".join(parts)
    marks = {"utf-8": b"\xef\xbb\xbf", "utf-16-le": b"\xff\xfe", "utf-16-be": b"\xfe\xff"}
    return marks[encoding] + text.encode(encoding)


def generate(folder, seed, count):
    rng = random.Random(seed)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    names = []
    for number in range(count):
        name = "%04d.ini" % number
        with open(os.path.join(folder, name), "wb") as out:
            out.write(file_bytes(rng))
        names.append(name)
    with open(os.path.join(folder, "index.txt"), "w") as index:
        index.write("".join(name + "\n" for name in names))


def encoding_of(data):
    if data.startswith(b"\xef\xbb\xbf"):
        return "utf-8"
    if data.startswith(b"\xff\xfe") or data.startswith(b"\xfe\xff"):
        return "utf-16"
    return "ansi"


def read_output(path):
    answers = {}
    with open(path) as lines:
        for line in lines:
            name, count, hex_value, tail = line.split()
            answers[name] = (int(count), bytes.fromhex("" if hex_value == "-" else hex_value), tail)
    return answers


def compare(folder, system_path, project_path):
    system, project = read_output(system_path), read_output(project_path)
    with open(os.path.join(folder, "index.txt")) as index:
        names = index.read().split()
    differ = emptiness = 0
    for name in names:
        with open(os.path.join(folder, name), "rb") as data_file:
            data = data_file.read()
        if name not in system or name not in project:
            print("%s: no answer from the %s reader" % (name, "system's" if name not in system else "project's"))
            differ += 1
            continue
        count, value, tail = project[name]
        if encoding_of(data) != "ansi":
            value = value.decode("utf-8", "replace").encode("cp1252", "replace")
            count = len(value)
        if (count, value, tail) == system[name]:
            continue
        differ += 1
        emptiness += (not system[name][1]) != (not value)
        print("%s: system %r (count %d, tail %s), project %r (count %d, tail %s)"
              % (name, system[name][1], system[name][0], system[name][2], value, count, tail))
        print("    bytes %r" % data)
    print("%d files, %d values differ, %d of them in whether the value is empty" % (len(names), differ, emptiness))
    return 1 if differ else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    commands = parser.add_subparsers(dest="command", required=True)
    make = commands.add_parser("generate")
    make.add_argument("folder")
    make.add_argument("--seed", type=int, default=1)
    make.add_argument("--count", type=int, default=600)
    check = commands.add_parser("compare")
    check.add_argument("folder")
    check.add_argument("system")
    check.add_argument("project")
    args = parser.parse_args()
    if args.command == "generate":
        generate(args.folder, args.seed, args.count)
        return 0
    return compare(args.folder, args.system, args.project)


if __name__ == "__main__":
    sys.exit(main())
