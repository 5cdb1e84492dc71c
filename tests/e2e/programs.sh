#!/usr/bin/env bash
# Commands and shortcuts in real installations: a program run with awkward arguments receives exactly
# them, links land in the Start menu and on the desktop and go with their folders on uninstall, and a
# program that cannot be started rolls the installation back.
set -u
pack=$1
echo_exe=$2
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
build cmds "$work/Programs.exe"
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
exit $fail
