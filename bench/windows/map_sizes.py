#!/usr/bin/python3
# SPDX-FileCopyrightText: 2026 The P05a tools authors
# SPDX-License-Identifier: MIT
"""What a linked Windows program is made of, from the linker's map (-Wl,-Map=FILE).

  map_sizes.py MAP [--top 25] [--members LIBRARY]

Sums the input sections the linker kept (code, read-only data, data, unwind tables) by the
static library or object they came from, largest first. --members LIBRARY lists that library's
objects instead, so that a feature's share can be found by its source file's name."""

import argparse
import collections
import os
import re
import sys

# An input section: " .text  0xADDRESS  0xSIZE  FILE", the name alone on its line when it is long.
SECTION = re.compile(r"^ (\.[\w.$]+)?\s+0x([0-9a-f]+)\s+0x([0-9a-f]+)\s+(\S.*)$")
KEPT = (".text", ".rdata", ".data", ".pdata", ".xdata", ".bss", ".tls", ".ctors", ".CRT")


def input_sections(lines):
    """(section, size, file) of each input section placed in the program."""
    pending = None
    in_memory_map = False
    for line in lines:
        if line.startswith("Linker script and memory map"):
            in_memory_map = True
            continue
        if not in_memory_map:
            continue
        if line.startswith(" .") and len(line.split()) == 1:
            pending = line.strip()
            continue
        match = SECTION.match(line)
        if match:
            name = match.group(1) or pending
            pending = None
            if name and name.startswith(KEPT):
                yield name, int(match.group(3), 16), match.group(4).strip()
        else:
            pending = None


def where(path):
    """libQt6Core.a(qstring.cpp.obj) -> (libQt6Core.a, qstring.cpp.obj)."""
    match = re.match(r"^(.*?)\((.*)\)$", path)
    if match:
        return os.path.basename(match.group(1)), match.group(2)
    return os.path.basename(path), os.path.basename(path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("map")
    parser.add_argument("--top", type=int, default=25)
    parser.add_argument("--members")
    args = parser.parse_args()
    sizes = collections.Counter()
    total = 0
    with open(args.map, encoding="utf-8", errors="replace") as f:
        for _, size, path in input_sections(f):
            library, member = where(path)
            total += size
            if args.members is None:
                sizes[library] += size
            elif library == args.members:
                sizes[member] += size
    print(f"{'kB':>8}  {'share':>6}  {'library' if args.members is None else 'object of ' + args.members}")
    for name, size in sizes.most_common(args.top):
        print(f"{size / 1000:8.0f}  {100 * size / total:5.1f}%  {name}")
    print(f"{total / 1000:8.0f}  100.0%  everything kept")
    return 0


if __name__ == "__main__":
    sys.exit(main())
