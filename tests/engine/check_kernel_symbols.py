#!/usr/bin/python3
"""Checks that each SIMD kernel object in the engine library defines exactly one external
symbol, its entry point, and nothing weak or shared. The kernels are compiled with wider
instruction sets than the rest of the engine; any other external or weak definition in them (an
inline function, a template instantiation) is a copy the linker may pick for code that must run
on any SSE2 processor.

usage: check_kernel_symbols.py --nm nm path/to/libvastrel_engine.a
"""

import argparse
import re
import subprocess
import sys


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--nm", default="nm")
    parser.add_argument("library")
    args = parser.parse_args()
    result = subprocess.run([args.nm, "--defined-only", args.library], capture_output=True, text=True, check=False)
    if result.returncode != 0:
        print(result.stderr.strip() or "nm failed")
        return 1

    members = {}
    current = None
    for line in result.stdout.splitlines():
        header = re.match(r"^(\S+\.o(bj)?):$", line)
        if header:
            current = header.group(1)
            members[current] = []
            continue
        parts = line.split()
        if current is not None and len(parts) >= 3:
            members[current].append((parts[1], parts[2]))

    kernels = {name: symbols for name, symbols in members.items() if "block_kernel_" in name}
    failed = False
    if len(kernels) < 3:
        print(f"FAIL expected three kernel objects, found {sorted(kernels)}")
        return 1
    for name, symbols in sorted(kernels.items()):
        # Global or weak definitions: upper-case types, plus V/W/u/i in any case.
        # DW.ref.* is the one data word that points at the C++ personality routine, emitted weak in
        # every object that has unwinding cleanups (the sanitizers add them around poisoned stack
        # frames): it holds an address and no instructions, so any copy the linker keeps is right.
        exported = [s for t, s in symbols if (t.isupper() or t in "vwui") and not s.startswith("DW.ref.")]
        entry = [s for s in exported if "processBlock" in s]
        others = [s for s in exported if "processBlock" not in s]
        ok = len(entry) == 1 and not others
        print(("ok   " if ok else "FAIL ") + f"{name}: entry {entry}, other external or weak {others}")
        failed |= not ok
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
