#!/usr/bin/env python3
"""The Windows build's texture loader on the platform's Direct3D 11 device, under Wine.

    wine_texture_test.py --windows-build DIR --prefix DIR --fixtures DIR --source DIR

glintwork-texture-check.exe loads each file of a table with D3DX11CreateShaderResourceViewFromFileA
and prints what it got. The shipped case texture must arrive texel for texel as ImageMagick
decodes it; a missing file, bytes that are no image, and a header that claims more than the
device's largest texture must each fail with their own status and hand back no view.
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile

from wine_support import XServer, stop_wine, wine_environment

FILE_NOT_FOUND = 0x887C0002  # D3D11_ERROR_FILE_NOT_FOUND
INVALID_DATA = 0x88760B59  # D3DX11_ERR_INVALID_DATA
RGBA8 = 28  # DXGI_FORMAT_R8G8B8A8_UNORM


def vast_bmp():
    """A 54-byte BMP header that claims 20000 x 8 texels and carries none of them."""
    info = struct.pack("<IiiHHIIiiII", 40, 20000, 8, 1, 24, 0, 0, 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 54, 0, 0, 54) + info


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--windows-build", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--fixtures", required=True)
    parser.add_argument("--source", required=True)
    parser.add_argument("--wine", default="/usr/lib/wine/wine64")
    parser.add_argument("--wineserver", default="/usr/lib/wine/wineserver")
    args = parser.parse_args()

    helper = os.path.join(args.windows_build, "tests", "windows", "glintwork-texture-check.exe")
    if not os.path.exists(helper):
        print(f"no {helper}: build the Windows program first (make windows)")
        return 1
    scratch = tempfile.mkdtemp(prefix="glintwork-wine-texture-")
    env = wine_environment(args.prefix)
    server = None
    failures = []
    try:
        shutil.copyfile(os.path.join(args.source, "assets", "case.png"),
                        os.path.join(scratch, "case.png"))
        shutil.copyfile(os.path.join(args.fixtures, "garbage.png"),
                        os.path.join(scratch, "garbage.png"))
        with open(os.path.join(scratch, "vast.bmp"), "wb") as f:
            f.write(vast_bmp())
        decoded = subprocess.run(["convert", "case.png", "-depth", "8", "rgba:-"], cwd=scratch,
                                 capture_output=True, check=True).stdout
        size = subprocess.run(["identify", "-format", "%wx%h", "case.png"], cwd=scratch,
                              capture_output=True, text=True, check=True).stdout
        # name: (status, what follows the view's presence on the line)
        table = {
            "case.png": (0, f" size={size} format={RGBA8} texels={decoded.hex()}"),
            "missing.png": (FILE_NOT_FOUND, ""),
            "garbage.png": (INVALID_DATA, ""),
            "vast.bmp": (INVALID_DATA, ""),
        }

        server = XServer()  # the device draws through Wine's OpenGL, on an X display
        run = subprocess.run([args.wine, helper] + list(table), cwd=scratch,
                             env=dict(env, DISPLAY=server.display, WINEDEBUG="-all"),
                             capture_output=True, text=True, timeout=120)
        lines = {line.split(" ", 1)[0]: line for line in run.stdout.splitlines() if line}
        if run.returncode != 0:
            failures.append(f"glintwork-texture-check ended with {run.returncode}: {run.stderr}")
        for name, (status, rest) in table.items():
            view = "set" if status == 0 else "null"
            want = f"{name} status=0x{status:08x} reported=0x{status:08x} view={view}{rest}"
            got = lines.get(name, "(no line)")
            verdict = "ok" if got == want else "FAIL"
            print(f"{verdict}: {got[:120]}")
            if got != want:
                failures.append(f"{name}: expected {want[:120]}...")
    finally:
        stop_wine(args.wineserver, env)
        if server is not None:
            server.stop()
        shutil.rmtree(scratch, ignore_errors=True)
    for failure in failures:
        print("FAIL: " + failure)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
