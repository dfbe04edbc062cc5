#!/usr/bin/env python3
"""The Windows build's command line under Wine: WinMain's command line carries --help and
--version, which print and end the program with 0 before any window; an argument it does not
know ends it with 2 and names it, quotes and all.

    wine_options_test.py --windows-build DIR --prefix DIR --wine WINE --wineserver WINESERVER
"""
import argparse
import os
import subprocess
import sys

from wine_support import stop_wine, wine_environment

parser = argparse.ArgumentParser()
parser.add_argument("--windows-build", required=True)
parser.add_argument("--prefix", required=True)
parser.add_argument("--wine", required=True)
parser.add_argument("--wineserver", required=True)
args = parser.parse_args()

run_dir = os.path.join(os.path.abspath(args.windows_build), "run")
env = dict(wine_environment(args.prefix), WINEDEBUG="-all")
failures = []


def run(*arguments):
    done = subprocess.run([args.wine, os.path.join(run_dir, "glintwork.exe"), *arguments],
                          cwd=run_dir, env=env, capture_output=True, timeout=120)
    # The program writes text-mode lines, which end in CR LF on Windows.
    return (done.returncode, done.stdout.decode().replace("\r\n", "\n"),
            done.stderr.decode(errors="replace").replace("\r\n", "\n"))


try:
    rc, out, err = run("--version")
    print(f"--version: exit code {rc}, {out!r}")
    if rc != 0 or not out.startswith("glintwork ") or out.count("\n") != 1:
        failures.append(f"--version gave exit code {rc} and {out!r}")

    rc, out, err = run("--help")
    print(f"--help: exit code {rc}, {len(out.splitlines())} lines")
    if rc != 0 or not out.startswith("usage: glintwork [--help | --version]\n"):
        failures.append(f"--help gave exit code {rc} and {out[:200]!r}")

    rc, out, err = run('say "hi"')
    print(f"an unknown argument: exit code {rc}, {err.splitlines()[:1]}")
    if rc != 2 or 'glintwork: unknown argument "say "hi""\n' not in err or out:
        failures.append(f"an unknown argument gave exit code {rc}, {out!r} and {err!r}")
finally:
    stop_wine(args.wineserver, env)

for failure in failures:
    print("FAIL: " + failure)
sys.exit(1 if failures else 0)
