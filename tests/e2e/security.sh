#!/usr/bin/env bash
# What a program running with a user's rights on the same computer could try against the elevated setup,
# each in a fresh prefix: libraries planted beside the setup, folders named in the user's environment, a
# link at the name of the next run log, and folder links planted in a product folder that users may
# write. (Wine has no access lists and runs every program elevated: the rights themselves are not shown.)
set -u
pack=$1
planted=$2
probe=$3
. "$(dirname "$0")/lib.sh"
id='{8D1F0C52-3E6A-4B7C-9A15-6C2E7F4A9B31}'
data="$c/ProgramData/Ferry Safe"
key='HKLM\Software\Example\Ferry Safe'

# A product in a folder under ProgramData (where users may make folders and links), which also records
# the folders its variables name.
mkdir -p "$work/app/files/sub"
printf 'alpha' >"$work/app/files/a.txt"; printf 'beta' >"$work/app/files/sub/b.txt"
cat >"$work/app/p.ferry" <<'PROJECT'
Project : {
  Output : "Setup.exe"
  Variables : {
    ProductID : "{8D1F0C52-3E6A-4B7C-9A15-6C2E7F4A9B31}"
    Product : "Ferry Safe"  Company : "Example"  CompanyFull : "Example Ltd."
    Major : "1"  Minor : "0"  Build : "1"  FullVersion : "1.0.1"
    Bits : "x86"  Title : "Ferry Safe"  Patching_Str : "Installation"
    DisplayName : "Ferry Safe 1.0"
    InstallPath : "C:\ProgramData\Ferry Safe"
    ProductKey : "HKEY_LOCAL_MACHINE\Software\Example\Ferry Safe"
  }
}
Script : {
  Install : {
    File : { Source : "files\*.*"  Target : "$(InstallPath)" }
    Registry : { Path : "$(ProductKey)"  Name : "WinDir"  Value : "$(WinDir)" }
    Registry : { Path : "$(ProductKey)"  Name : "ComSpec"  Value : "$(ComSpec)" }
    Registry : { Path : "$(ProductKey)"  Name : "Version"  Value : "$(FullVersion)" }
  }
}
PROJECT
build app "$work/Safe.exe"
ready

# Not version.dll: Wine has no list of known libraries, and its own copies of the system libraries the
# program imports at start (which Windows loads from its known list) take a version.dll from the program's
# folder before any code of the program runs.
overrides="mscoree,mshtml=;winemenubuilder.exe=d;mpr,wintrust,gdiplus,riched20=n,b"
fresh "libraries planted beside the setup"
# Wine loads its own copy of a system library first; the override makes it search the program's folder
# first, as Windows does for every library that is not a known one.
dl="$c/users/Public/Downloads"
mkdir -p "$dl"
cp "$work/Safe.exe" "$dl/Setup.exe"; cp "$probe" "$dl/load_probe.exe"
for name in mpr wintrust gdiplus riched20; do cp "$planted" "$dl/$name.dll"; done
# The loader's own rule for what the program's libraries import: the system folder only (the image's
# dependent-load flags; Windows 10 1607 and later read them, Wine does not).
flags=$(python3 - "$dl/Setup.exe" <<'PY'
import struct, sys
image = open(sys.argv[1], "rb").read()
pe = struct.unpack_from("<I", image, 0x3C)[0]
optional = pe + 24
rva, size = struct.unpack_from("<II", image, optional + 96 + 8 * 10)
table = optional + struct.unpack_from("<H", image, pe + 20)[0]
for i in range(struct.unpack_from("<H", image, pe + 6)[0]):
    vsize, vaddress, rsize, roffset = struct.unpack_from("<IIII", image, table + 40 * i + 8)
    if size >= 56 and vaddress <= rva < vaddress + rsize:
        print(hex(struct.unpack_from("<H", image, roffset + rva - vaddress + 54)[0]))
PY
)
check "the setup's load configuration takes dependent libraries from the system folder only (got '$flags')" \
  [ "$flags" = 0x800 ]
markers() { (cd "$dl" && ls -- *.loaded 2>/dev/null | tr '\n' ' '); }
probe_run() { WINEDLLOVERRIDES=$overrides wine "$dl/load_probe.exe" "$@" 2>/dev/null </dev/null | tr -d '\r'; }
got=$(probe_run bare riched20.dll)
check "the harness: a load by bare name takes the planted riched20.dll ($got; markers: $(markers))" \
  test -f "$dl/riched20.dll.loaded"
rm -f "$dl"/*.loaded
got=$(probe_run system riched20.dll)
check "a system library is loaded from the system folder ($got), never the planted one ($(markers))" \
  bash -c '[ "$1" = loaded ] && [ -z "$2" ]' _ "$got" "$(markers)"
got=$(probe_run restricted wintrust.dll)
check "after the start-up restriction a bare name finds the system's library ($got), not the planted one ($(markers))" \
  bash -c '[ "$1" = loaded ] && [ -z "$2" ]' _ "$got" "$(markers)"
rm -f "$dl"/*.loaded
WINEDLLOVERRIDES=$overrides setup_run "$dl/Setup.exe" /SilentInstall
check "install beside planted libraries exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
check "... and loads none of them ($(markers))" test -z "$(markers)"
check "... installing the product" cmp -s "$work/app/files/sub/b.txt" "$data/sub/b.txt"
WINEDLLOVERRIDES=$overrides setup_run "$dl/Setup.exe" /SilentUnInstall
check "uninstall beside planted libraries exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
check "... and loads none of them ($(markers))" test -z "$(markers)"
check "... removing the product" test ! -e "$data"

fresh "folders named in the user's environment"
# HKCU\Environment needs no administrator. (Wine itself resets SystemRoot for every process but lets the
# values made from it, windir, ComSpec and PATH, through, as it does windir and ComSpec set there directly.)
wine reg add 'HKCU\Environment' /v SystemRoot /d 'C:\evil' /f >/dev/null 2>&1
wine reg add 'HKCU\Environment' /v ComSpec /d 'C:\evil\cmd.exe' /f >/dev/null 2>&1
wine reg add 'HKCU\Environment' /v ProgramData /d 'C:\evil\ProgramData' /f >/dev/null 2>&1
seen=$(wine cmd /c 'echo %windir%;%ComSpec%' 2>/dev/null | tr -d '\r')
check "the harness: a program started now sees the planted values ($seen)" grep -q 'evil' <<<"$seen"
setup_run "$work/Safe.exe" /SilentInstall
check "install exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
check "\$(WinDir) is the system's Windows folder" grep -qiE 'WinDir +REG_SZ +C:\\windows$' <<<"$(reg32 "$key" /v WinDir)"
check "\$(ComSpec) is the system's command interpreter" \
  grep -qiE 'ComSpec +REG_SZ +C:\\windows\\system32\\cmd.exe$' <<<"$(reg32 "$key" /v ComSpec)"
check "the product's folder is under the system's Windows folder" test -s "$c/windows/Installer/$id/UnInstall.log"
check "nothing went to the planted folders" test ! -e "$c/evil"
log=$(runlog Safe)
check "the run log names the ignored values" \
  grep -q 'The environment value windir="C:\\evil" is ignored' <<<"$(iconv -f UTF-16LE -t UTF-8 "$log" 2>/dev/null | tr -d '\r')"
setup_run "$work/Safe.exe" /SilentUnInstall
check "uninstall exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
check "... removing the product" test ! -e "$data"

fresh "a link at the name of the next run log"
# The name is predictable to the second: links wait at the names of the next seconds, pointing outside.
setup_run "$work/Safe.exe" /SilentInstall -simulatebug
log=$(runlog Safe)
name=$(basename "$log")
middle=${name#Safe on }; computer=${middle%% (*}
check "the harness: a first run's log tells the computer's name ($computer)" test -n "$computer"
elsewhere=$work/elsewhere; mkdir -p "$elsewhere"
now=$(date +%s)
for folder in "$(dirname "$log")" "$c"/users/*/Temp; do
  for s in $(seq 0 40); do
    stamp=$(date -d "@$((now + s))" '+%y.%m.%d %H.%M.%S')
    ln -sfn "$elsewhere/$s.log" "$folder/Safe on $computer ($stamp).log"
  done
done
setup_run "$work/Safe.exe" /SilentInstall
check "install exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
check "no log was written through a link ($(ls "$elsewhere" | tr '\n' ' '))" test -z "$(ls -A "$elsewhere")"
fresh_log=$(find "$(dirname "$log")" -maxdepth 1 -type f -newer "$log" -name 'Safe on *.log' | head -1)
check "the run logged to a name of its own ($(basename "$fresh_log"))" test -s "$fresh_log"

fresh "folder links planted in the product's folder"
victim="$c/victim"
mkdir -p "$victim/deep"; printf 'keep' >"$victim/keep.txt"; printf 'keep' >"$victim/deep/keep.txt"
setup_run "$work/Safe.exe" /SilentInstall
check "install exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
# Wine cannot make Windows links; a link of the file system below is one to Windows programs too.
ln -s ../../victim "$data/link"; ln -s ../../../victim "$data/sub/link"
setup_run "$work/Safe.exe" /SilentUnInstall
# Windows removes a folder link with RemoveDirectory; Wine removes the target's folder instead (and refuses,
# it not being empty), so under Wine the links stay and the uninstall reports them.
check "uninstall exits with 0, or reports the links it could not remove (got $rc: $out)" \
  bash -c '[ "$1" = 0 ] || { [ "$1" = 2 ] && grep -q "Unable to remove the link" <<<"$2"; }' _ "$rc" "$out"
check "... and leaves the links' target as it was" test -f "$victim/keep.txt" -a -f "$victim/deep/keep.txt"
setup_run "$work/Safe.exe" /SilentInstall
ln -sfn ../../victim "$data/link"; ln -sfn ../../../victim "$data/sub/link"
setup_run "$work/Safe.exe" /SilentInstall -CleanUp
check "clean-up exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
check "... removing the product's files" test ! -e "$data/a.txt" -a ! -e "$data/sub/b.txt"
check "... and leaving the links' target as it was" test -f "$victim/keep.txt" -a -f "$victim/deep/keep.txt"
exit $fail
