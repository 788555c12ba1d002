#!/usr/bin/env bash
# check-imports.sh -- every Windows EXE must need nothing beyond the DLLs that
# Windows itself ships: no MinGW runtime, no C++ library, no pthread DLL.
set -euo pipefail
objdump=$1
shift
# Windows' own system DLLs (lower case); api-ms-win-* are its API sets.
allowed=" kernel32.dll user32.dll gdi32.dll advapi32.dll msvcrt.dll ws2_32.dll winmm.dll shell32.dll ole32.dll
 oleaut32.dll iphlpapi.dll ntdll.dll bcrypt.dll crypt32.dll secur32.dll shlwapi.dll version.dll rpcrt4.dll
 userenv.dll wsock32.dll mswsock.dll dbghelp.dll psapi.dll ucrtbase.dll "
status=0
for exe in "$@"; do
  dlls=$("$objdump" -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'A-Z' 'a-z' | tr -d '\r')
  [ -n "$dlls" ] || { echo "$exe: no import table found"; status=1; continue; }
  for dll in $dlls; do
    case "$dll" in api-ms-win-*) continue ;; esac
    if [[ "$allowed" != *" $dll "* ]]; then
      echo "$exe needs $dll, which Windows does not ship"
      status=1
    fi
  done
  echo "$(basename "$exe"): $(echo $dlls)"
done
exit $status
