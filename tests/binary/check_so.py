#!/usr/bin/python3
"""Checks a built Vastrel.so as a host's dynamic loader sees it: a shared object whose only
defined dynamic symbols are the two entry points, and with no GNU unique symbols (a single one
makes the loader keep the module mapped after dlclose, and ties two plug-ins that share it).

Prints one line per check and exits 1 when any fails.

usage: check_so.py [--readelf readelf] path/to/Vastrel.so
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from elf_checks import Checks, readelf  # noqa: E402


def dynamic_symbols(text):
    """(name, value, type, bind, visibility, section index) of each .dynsym entry."""
    symbols = []
    in_dynsym = False
    for line in text.splitlines():
        if line.startswith("Symbol table"):
            in_dynsym = "'.dynsym'" in line
            continue
        fields = line.split()
        if not in_dynsym or len(fields) < 7 or not fields[0].rstrip(":").isdigit():
            continue
        name = fields[7] if len(fields) > 7 else ""
        # Versioned names read "name@VERSION" or "name@@VERSION".
        symbols.append((name.split("@")[0], fields[1], fields[3], fields[4], fields[5], fields[6]))
    return symbols


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--readelf", default="readelf")
    parser.add_argument("library")
    args = parser.parse_args()

    checks = Checks()
    check = checks.check

    try:
        header = readelf(args.readelf, "--file-header", args.library)
        symbols = dynamic_symbols(readelf(args.readelf, "--dyn-syms", args.library))
    except (OSError, RuntimeError) as error:
        check(False, f"{args.library} is readable as ELF", str(error))
        return 1

    file_type = next((line.split(":", 1)[1].strip() for line in header.splitlines()
                      if line.strip().startswith("Type:")), "")
    check(file_type.startswith("DYN"), "file is a shared object", f"type {file_type!r}")

    # Version nodes show up as absolute OBJECT symbols named after the node; they export nothing.
    defined = [s for s in symbols if s[5] != "UND" and s[0] and not (s[5] == "ABS" and s[2] == "OBJECT")]
    names = sorted(s[0] for s in defined)
    shown = names if len(names) <= 6 else [f"{len(names)} symbols, first"] + names[:6]
    check(names == ["VSTPluginMain", "main"], "defined dynamic symbols are exactly VSTPluginMain and main",
          f"got {shown}")
    entries = [s for s in defined if s[0] in ("VSTPluginMain", "main")]
    for name, _, kind, bind, visibility, _ in entries:
        check((kind, bind, visibility) == ("FUNC", "GLOBAL", "DEFAULT"), f"{name} is a global default function",
              f"{kind} {bind} {visibility}")
    check(len({s[1] for s in entries}) == 1 and len(entries) == 2, "VSTPluginMain and main are the same address",
          ", ".join(f"{s[0]}={s[1]}" for s in entries))

    unique = [s[0] for s in symbols if s[3] == "UNIQUE"]
    more = f" and {len(unique) - 6} more" if len(unique) > 6 else ""
    check(not unique, "no GNU unique symbols", ", ".join(unique[:6]) + more)

    return checks.finish(args.library)


if __name__ == "__main__":
    sys.exit(main())
