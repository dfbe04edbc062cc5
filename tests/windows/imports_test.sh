#!/usr/bin/env bash
# The Windows program needs no DLL that a Windows 10 lacks: every import is one of the system's
# own, the C run-time included; the C++ run-time and the thread library are linked in. And it
# is a GUI program, which opens no console.   imports_test.sh EXE OBJDUMP
set -uo pipefail
exe=$1
objdump=$2
if [ ! -f "$exe" ]; then
    echo "FAIL: no $exe: build the Windows program first (make windows)"
    exit 1
fi
allowed=" d3d11.dll dxgi.dll d3dcompiler_47.dll user32.dll gdi32.dll kernel32.dll winmm.dll msvcrt.dll "
headers=$("$objdump" -p "$exe") || { echo "FAIL: $objdump cannot read $exe"; exit 1; }
dlls=$(sed -n 's/^\s*DLL Name: //p' <<<"$headers" | tr 'A-Z' 'a-z' | sort -u)
echo "imports:" $dlls
failures=0
for dll in $dlls; do
    if [[ "$allowed" != *" $dll "* ]]; then
        echo "FAIL: imports $dll"
        failures=$((failures + 1))
    fi
done
# The compiler the shaders need at start-up, by the name every Windows 10 has.
for dll in d3d11.dll d3dcompiler_47.dll; do
    grep -qx "$dll" <<<"$dlls" || { echo "FAIL: does not import $dll"; failures=$((failures + 1)); }
done
grep -q 'Subsystem.*(Windows GUI)' <<<"$headers" ||
    { echo "FAIL: not a GUI-subsystem program"; failures=$((failures + 1)); }
exit $((failures > 0))
