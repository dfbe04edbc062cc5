#!/usr/bin/env python3
"""Seeds for compile_fuzzer from the project's own shaders.

Reads every HLSL file of shaders/ and tests/, and every raw string literal of the C++ tests
and benchmarks that holds HLSL, and writes one input per entry point it finds in the form the
fuzzer reads: a selector byte (profile and flags), the entry point's name and a newline, the
source. A compute entry is the function after [numthreads(...)]; a function with a semantic on
its result or its parameters is a vertex or pixel entry (both when its name does not say).

    make_hlsl_seeds.py SOURCE_ROOT OUT_DIR
"""
import pathlib
import re
import sys

# The fuzzer's targets, in its order: the selector is target + 5 * flag index + 20 * (wave
# intrinsics off). Flag index 0 is the program's own flags (optimised).
TARGETS = {"cs_5_0": 0, "vs_5_0": 1, "ps_5_0": 2, "vs_4_0": 3, "ps_4_0": 4}
WAVE_OFF = 20

RAW_STRING = re.compile(r'R"([A-Za-z_]*)\((.*?)\)\1"', re.S)
FUNCTION = re.compile(
    r"\b([A-Za-z_]\w*)\s+([A-Za-z_]\w*)\s*\(([^(){};]*(?:\([^()]*\)[^(){};]*)*)\)\s*"
    r"(?::\s*([A-Za-z_]\w*)\s*)?\{")
NOT_A_TYPE = {"if", "for", "while", "switch", "return", "else", "do"}


def looks_like_hlsl(text):
    return any(word in text for word in ("numthreads", "SV_", "cbuffer", "register("))


def entries(text):
    """(profile, entry) pairs for the entry points found in text."""
    bare = re.sub(r"//[^\n]*|/\*.*?\*/", " ", text, flags=re.S)
    found = []
    last_end = 0
    for m in FUNCTION.finditer(bare):
        result_type, name, params, semantic = m.groups()
        if result_type in NOT_A_TYPE or name in NOT_A_TYPE:
            continue
        before = bare[last_end:m.start()]
        last_end = m.end()
        semantic = (semantic or "").upper()
        if "numthreads" in before:
            found.append(("cs_5_0", name))
        elif semantic.startswith("SV_TARGET") or name.upper().startswith("PS"):
            found += [("ps_5_0", name), ("ps_4_0", name)]
        elif semantic == "SV_POSITION" or name.upper().startswith("VS"):
            found += [("vs_5_0", name), ("vs_4_0", name)]
        elif ":" in params or semantic:
            found += [("vs_5_0", name), ("ps_5_0", name)]
    return found


def sources(root):
    for path in sorted((root / "shaders").glob("*.hlsl")) + sorted((root / "tests").rglob("*.hlsl")):
        yield path, path.read_text(errors="replace")
    code = sorted((root / "tests").rglob("*.cpp")) + sorted((root / "tests").rglob("*.h")) + \
        sorted((root / "bench").glob("*.cpp"))
    for path in code:
        if "fuzz" in path.relative_to(root).parts:
            continue
        for i, m in enumerate(RAW_STRING.finditer(path.read_text(errors="replace"))):
            if looks_like_hlsl(m.group(2)):
                yield path.with_name(f"{path.stem}-{i}"), m.group(2)


def main():
    root, out = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    out.mkdir(parents=True, exist_ok=True)
    for old in out.glob("*.seed"):
        old.unlink()
    written = 0
    for path, text in sources(root):
        variants = [0] + ([WAVE_OFF] if "GLINTWORK_WAVE_INTRINSICS" in text else [])
        for profile, entry in entries(text):
            for extra in variants:
                selector = TARGETS[profile] + extra
                name = f"{path.stem}-{profile}-{entry}{'-nowave' if extra else ''}.seed"
                (out / name).write_bytes(bytes([selector]) + f"{entry}\n{text}".encode())
                written += 1
    print(f"{written} compile seeds in {out}")


if __name__ == "__main__":
    main()
