#!/usr/bin/env bash
# A product that writes both registry views: a value in the native 64-bit branch, one in the 32-bit
# branch, and a 64-bit value that existed before and is changed; uninstall gives back the state before.
set -u
pack=$1
. "$(dirname "$0")/lib.sh"
id='{8B1F4C2D-3E5A-4F60-9A7B-1C2D3E4F5A6B}'
key='HKLM\Software\Example\Ferry Views'
shared='HKLM\Software\Example\Ferry Shared'
reg64() { wine reg query "$1" "${@:2}" /reg:64 2>/dev/null | tr -d '\r'; }

product_project views "$id" 'Ferry Views' 1 '' \
  'Registry : { Path : "$(ProductKey)"  Name : "Native"  Value : "sixty-four"  View : "64" }
    Registry : { Path : "$(ProductKey)"  Name : "Wow"  Value : "thirty-two"  View : "32" }
    Registry : { Path : "HKEY_LOCAL_MACHINE\Software\Example\Ferry Shared"  Name : "Pre"  Type : "Integer"  Value : "7"  View : "64" }'
build views "$work/Views.exe"
ready

fresh "values in both views, a changed 64-bit value put back"
wine reg add "$shared" /v Pre /t REG_EXPAND_SZ /d '%SystemRoot%\old' /reg:64 /f >/dev/null 2>&1
snapshot "$work/before"
setup_run "$work/Views.exe" /SilentInstall
check "install exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
check "the 64-bit value is in the native branch" grep -q 'sixty-four' <<<"$(reg64 "$key" /v Native)"
check "... and not in the 32-bit one" bash -c '! grep -q sixty-four <<<"$1"' _ "$(reg32 "$key" /v Native)"
check "the 32-bit value is in the 32-bit branch" grep -q 'thirty-two' <<<"$(reg32 "$key" /v Wow)"
check "... and not in the native one" bash -c '! grep -q thirty-two <<<"$1"' _ "$(reg64 "$key" /v Wow)"
check "the existing 64-bit value is changed" grep -q 'REG_DWORD.*0x7' <<<"$(reg64 "$shared" /v Pre)"
setup_run "$work/Views.exe" /SilentUnInstall
check "uninstall exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
check "the old 64-bit value is back with its kind" grep -q 'REG_EXPAND_SZ.*%SystemRoot%\\old' <<<"$(reg64 "$shared" /v Pre)"
check "uninstall gives back the state before the install" unchanged "$work/before"
exit $fail
