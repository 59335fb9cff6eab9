#!/usr/bin/env python3
"""Picks the committed seed corpus out of a large one that fuzzing grew.

    vastrel_fuzz_dispatcher -merge=1 -merge_control_file=CONTROL EMPTY_DIR GROWN_DIR
    pick_seeds.py CONTROL tests/fuzz/corpus [--count N]

Reads the coverage libFuzzer recorded per input in CONTROL and copies a greedy cover: each next
input is the one that adds the most edges not yet covered (the smaller one on a tie), until N
inputs are chosen or nothing is left to add. The tail the fuzzer finds again in seconds is left
out, so the corpus stays a few kilobytes.
"""
import argparse
import os
import shutil

parser = argparse.ArgumentParser()
parser.add_argument("control")
parser.add_argument("outdir")
parser.add_argument("--count", type=int, default=40)
args = parser.parse_args()

lines = open(args.control).read().split("\n")
total = int(lines[0])
files = lines[2 : 2 + total]
edges = {}
for line in lines[2 + total :]:
    fields = line.split()
    if fields and fields[0] == "COV":
        edges[int(fields[1])] = set(fields[2:])

everything = set().union(*edges.values())
covered = set()
chosen = []
while len(chosen) < args.count:
    best = max(edges, key=lambda i: (len(edges[i] - covered), -os.path.getsize(files[i])))
    if not edges[best] - covered:
        break
    covered |= edges[best]
    chosen.append(best)

os.makedirs(args.outdir, exist_ok=True)
for i in chosen:
    shutil.copy(files[i], os.path.join(args.outdir, os.path.basename(files[i])))
size = sum(os.path.getsize(files[i]) for i in chosen)
print(f"{len(chosen)} inputs, {size} bytes, {len(covered)} of {len(everything)} edges")
