#!/usr/bin/env python3
"""The line between the layer's Direct3D front end and its GPU back end.

The front end (platform/d3d11/) and the back end's own headers (platform/gpu/) name nothing of
the API behind the back end: no Vulkan or SDL header, no vk* call, no Vk* type, no VK_ name.
Prints every crossing as "kind file:line: text" and exits 1 when there is one.

  layer_boundary.py DIR...                      scan the .h and .cpp files of each DIR
  layer_boundary.py --must-find KIND... -- DIR  pass only when every KIND is reported (a check
                                                of the scanner itself on a known leaky file)
"""
import pathlib
import re
import sys

CROSSINGS = {
    "include": re.compile(r'#\s*include\s*[<"](vulkan/|SDL)'),
    "call": re.compile(r"\bvk[A-Z]\w*\s*\("),
    "type": re.compile(r"\bVk[A-Z]\w*"),
    "constant": re.compile(r"\bVK_\w*"),
}


def crossings(directories):
    for directory in directories:
        for path in sorted(pathlib.Path(directory).iterdir()):
            if path.suffix not in (".h", ".cpp"):
                continue
            for number, line in enumerate(path.read_text().splitlines(), 1):
                for kind, pattern in CROSSINGS.items():
                    if pattern.search(line):
                        yield kind, f"{path}:{number}: {line.strip()}"


def main(argv):
    must_find = []
    if argv and argv[0] == "--must-find":
        split = argv.index("--")
        must_find, argv = argv[1:split], argv[split + 1:]
    found = list(crossings(argv))
    for kind, where in found:
        print(kind, where)
    if must_find:
        missed = set(must_find) - {kind for kind, _ in found}
        for kind in sorted(missed):
            print(f"the scanner missed a crossing of kind '{kind}'")
        return 1 if missed else 0
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
