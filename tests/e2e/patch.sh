#!/usr/bin/env bash
# Patches built by ferry-pack from the product's own project with the patch variables, applied silently
# over the installed product: only the listed modules are replaced, the patch list grows, a patch without
# its product is refused, a patch that fails halfway leaves the product as it was, and uninstalling the
# product after a patch gives back the machine as it was before the product. Each scenario in a fresh
# Wine prefix.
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
build v1 "$work/Setup.exe"
build sp1 "$work/Patch.exe"
build broken "$work/Broken.exe"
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
setup_run "$work/Setup.exe" /SilentUnInstall
check "the product uninstalls (got $rc: $out)" [ "$rc" = 0 ]
for _ in $(seq 50); do [ -e "$c/windows/Installer/$id" ] || break; sleep 0.2; done
check "... and the machine is as before the product, patched files included" unchanged "$work/before"

fresh "a patch that fails after its first module"
setup_run "$work/Setup.exe" /SilentInstall
check "the product installs (got $rc: $out)" [ "$rc" = 0 ]
setup_run "$work/Patch.exe" /SilentInstall
check "a first patch applies (got $rc: $out)" [ "$rc" = 0 ]
snapshot "$work/patched"
patched=$(hashes)
setup_run "$work/Broken.exe" /SilentInstall
check "the failing patch exits with 2 (got $rc: $out)" [ "$rc" = 2 ]
check "... every file is as before it" [ "$(hashes)" = "$patched" ]
check "... the product stays installed, the patch list unchanged: the machine is as before it" \
  unchanged "$work/patched"

exit $fail
