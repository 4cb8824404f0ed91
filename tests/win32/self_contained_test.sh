#!/usr/bin/env bash
# A program copied alone to a bare Windows must find every DLL it imports there: only the
# system's own, never the compiler's runtime (libstdc++, libgcc, winpthread).
# Usage: self_contained_test.sh OBJDUMP PROGRAM.exe...
set -euo pipefail
objdump=$1
shift
system='^(kernel32|user32|gdi32|shell32|comctl32|comdlg32|advapi32|ole32|oleaut32|msvcrt|ucrtbase|ntdll|shlwapi|uxtheme|api-ms-win-.*)\.dll$'
status=0
for program in "$@"; do
  while read -r dll; do
    if ! grep -qiE "$system" <<<"$dll"; then
      echo "$program imports $dll, which a bare Windows lacks"
      status=1
    fi
  done < <("$objdump" -p "$program" | sed -n 's/^\s*DLL Name: //p')
done
exit "$status"
