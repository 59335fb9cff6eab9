#!/usr/bin/python3
"""Checks a built Windows Vastrel.clap as a host's loader sees it: a 64-bit DLL whose only export
is the data symbol clap_entry (by name), importing nothing but DLLs every Windows installation
has, so that copying the one file is the whole installation.

Prints one line per check and exits 1 when any fails.

usage: check_clap_dll.py path/to/Vastrel.clap
"""

import os
import sys

import pefile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "binary"))
from check_dll import SYSTEM_DLLS, SYSTEM_DLL_PREFIXES  # noqa: E402

IMAGE_FILE_MACHINE_AMD64 = 0x8664
IMAGE_FILE_DLL = 0x2000
IMAGE_SCN_MEM_EXECUTE = 0x20000000


def main():
    if len(sys.argv) != 2:
        print(__doc__.splitlines()[-1].strip())
        return 2
    path = sys.argv[1]
    failed = 0

    def check(ok, what, detail=""):
        nonlocal failed
        print(("ok    " if ok else "FAIL  ") + what + ("" if ok or not detail else f": {detail}"))
        failed += 0 if ok else 1

    pe = pefile.PE(path)
    check(pe.FILE_HEADER.Machine == IMAGE_FILE_MACHINE_AMD64, "x86-64 image", hex(pe.FILE_HEADER.Machine))
    check(bool(pe.FILE_HEADER.Characteristics & IMAGE_FILE_DLL), "a DLL")
    exports = getattr(pe, "DIRECTORY_ENTRY_EXPORT", None)
    names = [s.name.decode() for s in exports.symbols if s.name] if exports else []
    check(names == ["clap_entry"], "the only export is clap_entry", str(names))
    if exports and names == ["clap_entry"]:
        # The entry is a table the host reads, so it must lie in data, not in code.
        rva = exports.symbols[0].address
        section = next((s for s in pe.sections if s.VirtualAddress <= rva < s.VirtualAddress + s.Misc_VirtualSize), None)
        check(section is not None and not section.Characteristics & IMAGE_SCN_MEM_EXECUTE,
              "clap_entry lies in a data section", section.Name.rstrip(b"\0").decode() if section else "none")
    imported = [entry.dll.decode().lower() for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])]
    foreign = [d for d in imported if d not in SYSTEM_DLLS and not d.startswith(SYSTEM_DLL_PREFIXES)]
    check(not foreign, "imports only system DLLs", ", ".join(foreign))
    print(f"{path}: " + ("all checks passed" if not failed else f"{failed} failed check(s)"))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
