#!/usr/bin/env bash
# Commands, shortcuts and COM registration in real installations: a program run with awkward arguments
# receives exactly them, links land in the Start menu and on the desktop and go with their folders on
# uninstall, a COM server and a type library are registered and unregistered, and a program that cannot
# be started or a server that fails to register rolls the installation back.
set -u
pack=$1
echo_exe=$2
helpers=$(dirname "$echo_exe")  # the COM servers and the type library are built beside it
. "$(dirname "$0")/lib.sh"
id='{3D6A9B1E-2F4C-4E8A-B5D7-9C1E2F3A4B5C}'
target="$c/Program Files (x86)/Ferry Programs"
menu="$c/ProgramData/Microsoft/Windows/Start Menu/Programs/Ferry Programs"

# The arguments as the program must receive them, one per line; the project writes them with the
# command line's own quoting.
expected=$'a b\nsay "hi"\n&\n%PATH%\n^|\nC:\\trail\\'
product_project cmds "$id" 'Ferry Programs' 1 '' \
  'File : { Source : "files\*.*"  Target : "$(InstallPath)" }
    Cmd : { Target : "$(InstallPath)\args_echo.exe"  Wait : "True"
            Parameters : '"'"'"$(TEMP)\ferry-args.txt" 0 "a b" "say \"hi\"" & %PATH% ^| "C:\trail\\"'"'"' }
    ShortCut : { Target : "$(InstallPath)\args_echo.exe"  Location : "$(STARTMENU)\Programs\Ferry Programs"  Caption : "Echo" }
    ShortCut : { Target : "$(InstallPath)\args_echo.exe"  Location : "$(PUBLIC)\Desktop" }'
cp "$echo_exe" "$work/cmds/files/"
product_project missing "$id" 'Ferry Programs' 1 '' \
  'File : { Source : "files\*.*"  Target : "$(InstallPath)" }
    ShortCut : { Target : "$(InstallPath)\args_echo.exe"  Location : "$(STARTMENU)\Programs\Ferry Programs" }
    Cmd : { Target : "$(InstallPath)\no such program.exe"  Wait : "True" }'
cp "$echo_exe" "$work/missing/files/"
product_project com "$id" 'Ferry Programs' 1 '' \
  'File : { Source : "files\*.*"  Target : "$(InstallPath)" }
    Module : { Target : "$(InstallPath)\com_server.dll" }
    TypeLibrary : { Target : "$(InstallPath)\ferry_test.tlb" }'
cp "$helpers/com_server.dll" "$helpers/ferry_test.tlb" "$work/com/files/"
product_project comfail "$id" 'Ferry Programs' 1 '' \
  'File : { Source : "files\*.*"  Target : "$(InstallPath)" }
    Module : { Target : "$(InstallPath)\com_server_fail.dll" }'
cp "$helpers/com_server_fail.dll" "$work/comfail/files/"
build cmds "$work/Programs.exe"
build com "$work/Com.exe"
build comfail "$work/ComFail.exe"
build missing "$work/Missing.exe"
ready

fresh "a command with awkward arguments, links in the menu and on the desktop"
snapshot "$work/before"
setup_run "$work/Programs.exe" /SilentInstall
check "install exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
received=$(tr -d '\r' <"$c"/users/*/Temp/ferry-args.txt 2>/dev/null)
check "the program received exactly the arguments written (got: $received)" [ "$received" = "$expected" ]
check "its output is in the run log" grep -qF '  > to the output' <<<"$(iconv -f UTF-16LE -t UTF-8 "$(runlog Programs)")"
check "the Start menu link" test -s "$menu/Echo.lnk"
check "the desktop link, named after the program" test -s "$c/users/Public/Desktop/args_echo.lnk"
setup_run "$work/Programs.exe" /SilentUnInstall
check "uninstall exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
check "uninstall removes the links and the menu folder: the state before" unchanged "$work/before"

fresh "a program that cannot be started"
snapshot "$work/before"
setup_run "$work/Missing.exe" /SilentInstall
check "install exits with 2 (got $rc: $out)" [ "$rc" = 2 ]
check "the error names the program" grep -qF 'Unable to execute' <<<"$(iconv -f UTF-16LE -t UTF-8 "$(runlog Missing)")"
check "rolled back: the state before" unchanged "$work/before"
fresh "a COM server and a type library"
snapshot "$work/before"
setup_run "$work/Com.exe" /SilentInstall
check "install exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
check "the server's class is registered in the 32-bit view" \
  grep -qi 'com_server.dll' <<<"$(reg32 'HKCR\CLSID\{6F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0}\InprocServer32')"
check "the type library is registered" grep -q '1.2' <<<"$(reg32 'HKCR\TypeLib\{2B3C4D5E-6F70-4182-93A4-B5C6D7E8F901}')"
setup_run "$work/Com.exe" /SilentUnInstall
check "uninstall exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
check "uninstall unregisters both: the state before" unchanged "$work/before"

fresh "a COM server that fails to register"
snapshot "$work/before"
setup_run "$work/ComFail.exe" /SilentInstall
check "install exits with 2 (got $rc: $out)" [ "$rc" = 2 ]
check "rolled back: the state before" unchanged "$work/before"
exit $fail
