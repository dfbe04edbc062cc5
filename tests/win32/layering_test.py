#!/usr/bin/env python3
"""The window stand-in's files call and include each other without a loop: each file uses only
files below it. Calls are read from the built library (a file uses what another file's object
defines), includes from the sources.   usage: layering_test.py NM LIBRARY SOURCE_DIR"""
import os
import re
import subprocess
import sys


def symbols(nm, library, kind):
    """(object file, symbol) pairs of a static library; kind is --defined-only or --undefined-only."""
    out = subprocess.run([nm, "-A", "-C", kind, library], capture_output=True, text=True, check=True)
    for line in out.stdout.splitlines():
        _, obj, rest = line.split(":", 2)
        # "ADDRESS TYPE NAME" (no address when undefined); a demangled name may hold spaces.
        match = re.match(r"\s*[0-9a-f]*\s+(\w)\s+(.+)$", rest)
        if match and (kind == "--undefined-only" or match[1].isupper()):  # global definitions only
            yield obj.removesuffix(".o"), match[2]


def call_graph(nm, library):
    owner = dict((sym, obj) for obj, sym in symbols(nm, library, "--defined-only"))
    graph = {}
    for obj, sym in symbols(nm, library, "--undefined-only"):
        if sym in owner and owner[sym] != obj:
            graph.setdefault(obj, {}).setdefault(owner[sym], sym)
    return graph


def include_graph(source_dir):
    graph = {}
    for name in sorted(os.listdir(source_dir)):
        if not name.endswith((".cpp", ".h")):
            continue
        with open(os.path.join(source_dir, name), encoding="utf-8") as f:
            for included in re.findall(r'^#include "([^"/]+)"', f.read(), re.M):
                if os.path.exists(os.path.join(source_dir, included)):
                    graph.setdefault(name, {})[included] = "#include"
    return graph


def find_loop(graph):
    """One loop of the graph as a list of nodes, first node repeated at the end, or None."""
    state = {}  # 1 on the current path, 2 done
    path = []

    def visit(node):
        state[node] = 1
        path.append(node)
        for nxt in sorted(graph.get(node, {})):
            if state.get(nxt) == 1:
                return path[path.index(nxt):] + [nxt]
            if nxt not in state and (loop := visit(nxt)):
                return loop
        path.pop()
        state[node] = 2
        return None

    for node in sorted(graph):
        if node not in state and (loop := visit(node)):
            return loop
    return None


def main():
    nm, library, source_dir = sys.argv[1:4]
    failed = False
    for what, graph in (("calls", call_graph(nm, library)), ("includes", include_graph(source_dir))):
        if not graph:
            print(f"FAIL: no {what} between files read; the test reads nothing")
            failed = True
        elif loop := find_loop(graph):
            steps = [f"{a} -> {b} ({graph[a][b]})" for a, b in zip(loop, loop[1:])]
            print(f"FAIL: {what} run in a loop:\n  " + "\n  ".join(steps))
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
