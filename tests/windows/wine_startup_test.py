#!/usr/bin/env python3
"""The Windows build under Wine, on a private X server: start-up up to the ray kernel's compile.

    wine_startup_test.py ROW --windows-build DIR --prefix DIR --fixtures DIR

Each row removes files from a copy of the run folder or replaces them with broken ones, runs
glintwork.exe there, and expects exactly one message box, with a given text, and exit code 1.
Wine's compiler cannot compile the shipped kernel, so a run with every file in place ends the
same way, at the kernel's compile. Wine traces the text of every box it shows on its msgbox
channel; the box is an X window that Return dismisses, the way a user presses OK.

Texts that come from the compiler are not written out here: glintwork-compile-text.exe, the
same D3DX11CompileFromFileW, compiles the same file under the same Wine, and the box must say
exactly that. The texts that are ours (a file that cannot be opened) are those of the Linux
build.
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from wine_support import XServer, stop_wine, wine_environment

TITLE = "Glintwork(GPU+Direct3D)"
# D3DCOMPILE_DEBUG | D3DCOMPILE_SKIP_OPTIMIZATION, as the program compiles the quad shaders.
QUAD_FLAGS = 0x1 | 0x4


class Ours:
    def __init__(self, text):
        self.text = text


class Compiler:
    def __init__(self, file, entry, profile, flags, mention):
        self.args = [file, entry, profile, str(flags)]
        self.mention = mention  # what the compiler's text must name


# name: (changes to the run folder {file: fixture, or None to remove it}, the box's text)
ROWS = {
    "QuadShadersMissing": (
        {"SimpleTex.hlsl": None},
        Ours("SimpleTex.hlsl: cannot open file\n"),
    ),
    "QuadShadersWithoutVS": (
        {"SimpleTex.hlsl": "simpletex_without_vs.hlsl"},
        Compiler("SimpleTex.hlsl", "VS", "vs_5_0", QUAD_FLAGS, '"VS"'),
    ),
    "QuadShadersWithoutPS": (
        {"SimpleTex.hlsl": "simpletex_without_ps.hlsl"},
        Compiler("SimpleTex.hlsl", "PS", "ps_5_0", QUAD_FLAGS, '"PS"'),
    ),
    "KernelMissing": (
        {"ComputeRay.hlsl": None},
        Ours("ComputeRay.hlsl: cannot open file\n"),
    ),
    # Device, swap chain, display surface and quad shaders all come up before this box.
    "ShippedKernelIsBeyondWinesCompiler": (
        {},
        Compiler("ComputeRay.hlsl", "CS", "cs_5_0", 0, "ComputeRay.hlsl"),
    ),
}

failures = []


def fail(message):
    failures.append(message)
    print("FAIL: " + message, flush=True)


def x(display, *command):
    """Output of a short X command (xwininfo, xdotool) on the private display."""
    env = dict(os.environ, DISPLAY=display)
    done = subprocess.run(command, env=env, capture_output=True, text=True, timeout=20)
    return done.stdout


def top_windows(display):
    """(id, name) of the top-level windows of glintwork.exe."""
    windows = []
    for line in x(display, "xwininfo", "-root", "-children").splitlines():
        m = re.match(r'\s*(0x[0-9a-f]+) "(.*)": \("glintwork\.exe"', line)
        if m:
            windows.append((m.group(1), m.group(2)))
    return windows


def viewable(display, window):
    return "IsViewable" in x(display, "xwininfo", "-id", window)


def box_texts(trace):
    """The text of every box in Wine's msgbox trace, unescaped (Wine writes \\n, \\", \\\\ and
    \\XXXX for other characters); a text Wine cut short ends in '...'."""
    texts = []
    for m in re.finditer(r'MSGBOX_OnInit L"((?:[^"\\]|\\.)*)"(\.\.\.)?', trace):
        out = []
        s = m.group(1)
        i = 0
        while i < len(s):
            if s[i] != "\\":
                out.append(s[i])
                i += 1
                continue
            c = s[i + 1]
            if c in "nrt":
                out.append({"n": "\n", "r": "\r", "t": "\t"}[c])
                i += 2
            elif re.match(r"[0-9a-fA-F]{4}", s[i + 1 : i + 5]):
                out.append(chr(int(s[i + 1 : i + 5], 16)))
                i += 5
            else:
                out.append(c)
                i += 2
        texts.append(("".join(out), m.group(2) is not None))
    return texts


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("row", choices=sorted(ROWS))
    parser.add_argument("--windows-build", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--fixtures", required=True)
    parser.add_argument("--wine", default="/usr/lib/wine/wine64")
    parser.add_argument("--wineserver", default="/usr/lib/wine/wineserver")
    args = parser.parse_args()

    exe = os.path.join(args.windows_build, "run", "glintwork.exe")
    helper = os.path.join(args.windows_build, "tests", "windows", "glintwork-compile-text.exe")
    for path in (exe, helper):
        if not os.path.exists(path):
            print(f"no {path}: build the Windows program first (make windows)")
            return 1
    changes, message = ROWS[args.row]
    env = wine_environment(args.prefix)

    scratch = tempfile.mkdtemp(prefix="glintwork-wine-")
    server = None
    program = None
    try:
        folder = os.path.join(scratch, "run")
        shutil.copytree(os.path.join(args.windows_build, "run"), folder,
                        ignore=shutil.ignore_patterns("*.exe"))
        for file, fixture in changes.items():
            os.remove(os.path.join(folder, file))
            if fixture is not None:
                shutil.copyfile(os.path.join(args.fixtures, fixture), os.path.join(folder, file))

        if isinstance(message, Ours):
            expected = message.text
        else:
            compiled = subprocess.run([args.wine, helper] + message.args, cwd=folder,
                                      env=dict(env, WINEDEBUG="-all"), capture_output=True,
                                      timeout=120)
            expected = compiled.stdout.decode("utf-8", "replace")
            if compiled.returncode == 0:
                fail(f"{message.args[0]} {message.args[1]} compiles under this Wine, so the "
                     "row no longer shows a failure")
            if message.mention not in expected:
                fail(f"the compiler's text does not mention {message.mention}: {expected!r}")

        server = XServer()
        trace_path = os.path.join(scratch, "trace.txt")
        started = time.monotonic()
        with open(trace_path, "wb") as trace_file:
            program = subprocess.Popen(
                [args.wine, exe], cwd=folder,
                env=dict(env, DISPLAY=server.display, WINEDEBUG="-all,+msgbox"),
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=trace_file,
                start_new_session=True)

        # Each box is answered once it is on screen, and again now and then while it stays.
        answered = 0
        pressed_at = 0.0
        title_seen = False
        deadline = started + 120
        while program.poll() is None and time.monotonic() < deadline:
            with open(trace_path, encoding="utf-8", errors="replace") as f:
                shown = len(box_texts(f.read()))
            windows = top_windows(server.display)
            title_seen = title_seen or any(name == TITLE for _, name in windows)
            # The program's boxes have no caption, which Wine shows as "Error".
            boxes = [w for w, name in windows if name == "Error" and viewable(server.display, w)]
            if shown > answered and boxes:
                time.sleep(0.1)  # let the box reach its event loop
                answered = shown
                pressed_at = 0.0
            if boxes and time.monotonic() - pressed_at > 2:
                for box in boxes:
                    x(server.display, "xdotool", "key", "--window", box, "Return")
                pressed_at = time.monotonic()
            time.sleep(0.05)
        if program.poll() is None:
            fail("glintwork.exe did not end")
        elapsed = time.monotonic() - started

        with open(trace_path, encoding="utf-8", errors="replace") as f:
            trace = f.read()
        texts = box_texts(trace)
        if program.returncode != 1:
            fail(f"exit code {program.returncode}, not 1")
        if not title_seen:
            fail(f'no window titled "{TITLE}" while the program ran')
        if len(texts) != 1:
            fail(f"{len(texts)} message boxes, not 1: {texts!r}")
        for text, cut in texts[:1]:
            # Wine cuts long traced texts short; then the start must match.
            if not expected.startswith(text) if cut else text != expected:
                fail(f"the box said {text!r}{' (cut short)' if cut else ''}, "
                     f"expected {expected!r}")
        if failures:
            # What Wine and the program said besides the boxes, for a failure nobody can rerun.
            other = [line for line in trace.splitlines() if "MSGBOX_OnInit" not in line]
            print("program's standard error (last 20 lines):\n" + "\n".join(other[-20:]))
        print(f"{args.row}: exit code {program.returncode}, {len(texts)} box(es) "
              f"{[t for t, _ in texts]!r}, {elapsed:.1f} s")
    finally:
        if program is not None and program.poll() is None:
            os.killpg(program.pid, signal.SIGKILL)
            program.wait()
        # Wine's own processes for this prefix go before their display does.
        stop_wine(args.wineserver, env)
        if server is not None:
            server.stop()
        shutil.rmtree(scratch, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
