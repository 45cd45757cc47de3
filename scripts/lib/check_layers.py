#!/usr/bin/env python3
"""Checks the include layering of the source tree.

The floors stand machine/ < support/ < batch/ < tools/: a file includes
headers of its own floor and the floors below, never one above. arcfmt/
knows nothing of the machine or of anything built on it; archivers/ builds
on arcfmt/ and machine/ only; interp/ on machine/ only; bench/ on nothing
of ours. tests/ is the top and may include anything; test code elsewhere (a
file whose name holds "test", or under a fuzz/ folder) may include tests/
as well, and nothing else may. Between the folders of the code that is not
test code (subfolders counted on their own) no include cycle exists.

Prints one line per fault and exits 1 when there is any; silent and 0
otherwise. Run from anywhere: it checks the tree the script lies in, or the
folder given as its argument.
"""

import os
import re
import subprocess
import sys

ALLOWED = {
    "machine": {"machine"},
    "support": {"machine", "support"},
    "batch": {"machine", "support", "batch"},
    "tools": {"machine", "support", "batch", "tools"},
    "arcfmt": {"arcfmt"},
    "archivers": {"arcfmt", "machine", "archivers"},
    "interp": {"machine", "interp"},
    "bench": {"bench"},
}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
SOURCE = re.compile(r"\.(h|hh|hpp|c|cc|cpp)$")


def is_test_code(path):
    parts = path.split("/")
    return parts[0] == "tests" or "fuzz" in parts[:-1] or "test" in parts[-1]


def sources(root):
    listed = subprocess.run(["git", "-C", root, "ls-files", "--cached", "--others", "--exclude-standard"],
                            check=True, capture_output=True, text=True).stdout.split("\n")
    return sorted(p for p in listed if SOURCE.search(p) and os.path.isfile(os.path.join(root, p)))


def includes(root, path):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = INCLUDE.match(line)
            if m:
                yield number, m.group(1)


def find_cycle(edges):
    """A list of folders that closes a cycle, or None."""
    state = {}
    stack = []

    def visit(node):
        state[node] = "open"
        stack.append(node)
        for nxt in sorted(edges.get(node, ())):
            if state.get(nxt) == "open":
                return stack[stack.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        stack.pop()
        state[node] = "done"
        return None

    for node in sorted(edges):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return None


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..")
    root = os.path.abspath(root)
    faults = []
    edges = {}
    for path in sources(root):
        top = path.split("/")[0]
        test = is_test_code(path)
        allowed = ALLOWED.get(top)
        for number, header in includes(root, path):
            head = header.split("/")[0]
            if head not in ALLOWED and head != "tests":
                continue  # not one of our folders
            if allowed is not None and head not in allowed and not (test and head == "tests"):
                faults.append(f"{path}:{number}: includes {header}, which {top}/ may not use")
            if not test and head != "tests":
                src, dst = os.path.dirname(path), os.path.dirname(header)
                if src != dst:
                    edges.setdefault(src, set()).add(dst)
    cycle = find_cycle(edges)
    if cycle:
        faults.append("include cycle between folders: " + " -> ".join(f"{d}/" for d in cycle))
    for fault in faults:
        print(f"check_layers: {fault}", file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
