#!/usr/bin/python3
"""Checks a binary of the LV2 bundle as the host's dynamic loader sees it: a shared object whose
only defined dynamic symbol is the one the LV2 interface names, with no GNU unique symbols (they
keep a module mapped after dlclose and tie two plug-ins together), and with no X library among
the libraries it needs: the editor's backend opens libxcb itself when a window is first opened,
so the binary loads where no X library exists.

Prints one line per check and exits 1 when any fails.

usage: check_lv2_binary.py [--readelf readelf] --export NAME [--object] path/to/binary.so

--object: the export is a data object (a CLAP module's clap_entry), not a function.
"""

import argparse
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from elf_checks import Checks, readelf  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--readelf", default="readelf")
    parser.add_argument("--export", required=True)
    parser.add_argument("--object", action="store_true")
    parser.add_argument("library")
    args = parser.parse_args()

    checks = Checks()
    check = checks.check

    try:
        symbols = readelf(args.readelf, "--dyn-syms", args.library)
        dynamic = readelf(args.readelf, "--dynamic", args.library)
    except (OSError, RuntimeError) as error:
        check(False, f"{args.library} is readable as ELF", str(error))
        return 1

    defined = []
    unique = []
    for line in symbols.splitlines():
        fields = line.split()
        if len(fields) < 8 or not fields[0].rstrip(":").isdigit():
            continue
        name, kind, bind, index = fields[7].split("@")[0], fields[3], fields[4], fields[6]
        if bind == "UNIQUE":
            unique.append(name)
        # Version nodes show up as absolute objects named after the node; they export nothing.
        if index != "UND" and not (index == "ABS" and kind == "OBJECT"):
            defined.append((name, kind, bind))
    check([d[0] for d in defined] == [args.export], f"the only defined dynamic symbol is {args.export}",
          f"got {sorted(d[0] for d in defined)[:8]}")
    kind = "OBJECT" if args.object else "FUNC"
    check(all(d[1:] == (kind, "GLOBAL") for d in defined), f"{args.export} is a global {kind.lower()}", str(defined))
    check(not unique, "no GNU unique symbols", ", ".join(unique[:6]))

    needed = re.findall(r"\(NEEDED\).*\[(.+)\]", dynamic)
    x_libraries = [n for n in needed if re.match(r"lib(X|xcb)", n)]
    check(not x_libraries, "no X library is linked", ", ".join(x_libraries))

    return checks.finish(args.library)


if __name__ == "__main__":
    sys.exit(main())
