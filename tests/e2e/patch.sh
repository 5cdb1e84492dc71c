#!/usr/bin/env bash
# Patches built by ferry-pack from the product's own project with the patch variables, applied silently
# over the installed product: only the listed modules are replaced (the list given as a project variable
# or on the File operation), the patch list grows, a patch without its product is refused, a patch that
# fails halfway (also one that had added a module) leaves the product as it was, a patch that replaces
# nothing is not listed, a repair puts the product's own files back and empties the list, and
# uninstalling the product after a patch that added a module gives back the machine as it was before the
# product. Each scenario in a fresh Wine prefix.
set -u
pack=$1
. "$(dirname "$0")/lib.sh"
id='{6D1F4B32-8C55-4EAB-9F72-3A4B5C6D7E8F}'
target="$c/Program Files (x86)/Ferry Patched"
patches="$c/windows/Installer/$id/InstalledPatches.txt"
patch_vars='PatchMode : "True"  Suffix : " SP1"  PatchModules : "a.dll;b.dll"'

# Version 1.0: four modules, one of them in a subfolder, and a registry value.
product_project v1 "$id" 'Ferry Patched' 1; mkdir -p "$work/v1/files/sub"
for m in a b c; do printf 'module %s 1.0' "$m" >"$work/v1/files/$m.dll"; done
printf 'sub module 1.0' >"$work/v1/files/sub/d.dll"
# The patch: the product's project, new a.dll and b.dll; its c.dll is changed too but not listed, so it
# must not be shipped. The registry operation (not a file) is dropped from a patch.
product_project sp1 "$id" 'Ferry Patched' 1 "$patch_vars"
for m in a b c; do printf 'module %s SP1' "$m" >"$work/sp1/files/$m.dll"; done
# A patch that fails after its first module: b.dll is to go below a.dll, which is a file.
product_project broken "$id" 'Ferry Patched' 1 "$patch_vars" \
  'File : { Source : "files\a.dll"  Target : "$(InstallPath)" }
    File : { Source : "files\b.dll"  Target : "$(InstallPath)\a.dll" }'
cp "$work/sp1/files/"*.dll "$work/broken/files/"
# A second patch that names its modules on the File operation alone and adds a module in a new folder;
# the registry operations around it, one at the top of the script, are dropped as in any patch.
product_project sp2 "$id" 'Ferry Patched' 1 'PatchMode : "True"  Suffix : " SP2"' \
  'File : { Source : "files\*.*"  Target : "$(InstallPath)"  PatchModules : "a.dll;newmod.dll" }
    Registry : { Path : "$(ProductKey)"  Name : "Patched"  Value : "SP2" }'
sed -i 's/^Script : {$/&\n  Registry : { Path : "$(ProductKey)"  Name : "Top"  Value : "played" }/' "$work/sp2/p.ferry"
mkdir -p "$work/sp2/files/plugins"
for m in a b; do printf 'module %s SP2' "$m" >"$work/sp2/files/$m.dll"; done
printf 'new module SP2' >"$work/sp2/files/plugins/newmod.dll"
# A patch that adds a module and then fails: a folder stands where its settings.dat is to go.
product_project added "$id" 'Ferry Patched' 1 \
  'PatchMode : "True"  Suffix : " SP3"  PatchModules : "a.dll;newmod.dll;settings.dat"'
for f in a.dll newmod.dll settings.dat; do printf '%s SP3' "$f" >"$work/added/files/$f"; done
# A patch whose only module is switched off by its feature: it replaces nothing on this machine.
product_project idle "$id" 'Ferry Patched' 1 \
  'PatchMode : "True"  Suffix : " SP0"  PatchModules : "a.dll"  Extras : "False"' \
  'File : { Source : "files\a.dll"  Target : "$(InstallPath)"  Feature : "Extras" }'
printf 'module a SP0' >"$work/idle/files/a.dll"
build v1 "$work/Setup.exe"
build sp1 "$work/Patch.exe"
build broken "$work/Broken.exe"
build sp2 "$work/Patch2.exe"
build added "$work/Added.exe"
build idle "$work/Idle.exe"
ready

hashes() { (cd "$target" && find . -type f -print0 | LC_ALL=C sort -z | xargs -0 md5sum) 2>/dev/null; }
same_file() { cmp -s "$1" "$2"; }
list_is() { [ "$(tr -d '\r' <"$patches" 2>/dev/null)" = "$1" ]; }
differ() {  # differ BEFORE AFTER NAMES...: exactly the named files changed
  local changed
  changed=$(diff <(echo "$1") <(echo "$2") | sed -n 's/^> [0-9a-f]*  \.\///p' | tr '\n' ' ')
  [ "$changed" = "${*:3} " ] || { echo "    changed: $changed"; return 1; }
}

fresh "a patch without its product"
snapshot "$work/before"
setup_run "$work/Patch.exe" /SilentInstall
check "is refused with exit 1 (got $rc: $out)" [ "$rc" = 1 ]
check "... naming the product that is missing" \
  grep -qF 'The compatible version of Ferry Patched 1 is not installed' <<<"$out"
check "... and changes nothing" unchanged "$work/before"

fresh "a patch over the installed product, twice, then the product's uninstall"
snapshot "$work/before"
setup_run "$work/Setup.exe" /SilentInstall
check "the product installs (got $rc: $out)" [ "$rc" = 0 ]
installed=$(hashes)
setup_run "$work/Patch.exe" /SilentInstall
check "the patch applies with exit 0 (got $rc: $out)" [ "$rc" = 0 ]
patched=$(hashes)
check "... it changes exactly the listed modules" differ "$installed" "$patched" a.dll b.dll
check "... to the patch's content" same_file "$work/sp1/files/a.dll" "$target/a.dll"
check "... both of them" same_file "$work/sp1/files/b.dll" "$target/b.dll"
check "... the module it does not list is the product's" same_file "$work/v1/files/c.dll" "$target/c.dll"
check "... its suffix is in the patch list" list_is ' SP1'
check "... the product's registration is kept" grep -q 'Ferry Patched 1.0' \
  <<<"$(reg32 "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$id" /v DisplayName)"
setup_run "$work/Patch.exe" /SilentInstall
check "the same patch again exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
check "... the files are as after the first time" [ "$(hashes)" = "$patched" ]
check "... and the list names it once more" list_is $' SP1\n SP1'
setup_run "$work/Patch2.exe" /SilentInstall
check "a patch naming its modules on the File operation applies (got $rc: $out)" [ "$rc" = 0 ]
check "... it replaces and adds exactly its modules" differ "$patched" "$(hashes)" a.dll plugins/newmod.dll
check "... to its content" same_file "$work/sp2/files/plugins/newmod.dll" "$target/plugins/newmod.dll"
key='HKLM\Software\Example\Ferry Patched'
check "... its registry operations are not played" \
  [ -z "$(reg32 "$key" /v Top | grep played)$(reg32 "$key" /v Patched | grep SP2)" ]
check "... and the list names it" list_is $' SP1\n SP1\n SP2'
setup_run "$work/Setup.exe" /SilentUnInstall
check "the product uninstalls (got $rc: $out)" [ "$rc" = 0 ]
for _ in $(seq 50); do [ -e "$c/windows/Installer/$id" ] || break; sleep 0.2; done
check "... and the machine is as before the product, patched and added files included" unchanged "$work/before"

fresh "a patch that fails after its first module, one that replaces nothing, then a repair"
snapshot "$work/before"
setup_run "$work/Setup.exe" /SilentInstall
check "the product installs (got $rc: $out)" [ "$rc" = 0 ]
installed=$(hashes)
setup_run "$work/Patch.exe" /SilentInstall
check "a first patch applies (got $rc: $out)" [ "$rc" = 0 ]
snapshot "$work/patched"
patched=$(hashes)
setup_run "$work/Broken.exe" /SilentInstall
check "the failing patch exits with 2 (got $rc: $out)" [ "$rc" = 2 ]
check "... every file is as before it" [ "$(hashes)" = "$patched" ]
check "... the product stays installed, the patch list unchanged: the machine is as before it" \
  unchanged "$work/patched"
mkdir -p "$target/settings.dat/kept"
snapshot "$work/blocked"
setup_run "$work/Added.exe" /SilentInstall
check "a patch that fails after adding a module exits with 2 (got $rc: $out)" [ "$rc" = 2 ]
check "... and leaves the machine exactly as before it, the added module gone" unchanged "$work/blocked"
rm -r "$target/settings.dat"
setup_run "$work/Idle.exe" /SilentInstall
check "a patch that replaces nothing exits with 2 (got $rc: $out)" [ "$rc" = 2 ]
check "... saying so" grep -qF 'The patch replaced no module' <<<"$out"
check "... and is not listed: the machine is as before it" unchanged "$work/patched"
setup_run "$work/Patch2.exe" /SilentInstall
check "a patch that adds a module applies (got $rc: $out)" [ "$rc" = 0 ]
setup_run "$work/Setup.exe" /SilentInstall
check "a repair of the patched product succeeds (got $rc: $out)" [ "$rc" = 0 ]
check "... its files are the product's own again, the added module gone" [ "$(hashes)" = "$installed" ]
check "... the patch list is gone" [ ! -e "$patches" ]
check "... and the run names the patches to apply again" grep -qF 'Apply them again: SP1, SP2' <<<"$out"
setup_run "$work/Setup.exe" /SilentUnInstall
check "the repaired product uninstalls (got $rc: $out)" [ "$rc" = 0 ]
for _ in $(seq 50); do [ -e "$c/windows/Installer/$id" ] || break; sleep 0.2; done
check "... and the machine is as before the product" unchanged "$work/before"

exit $fail
