#!/usr/bin/env bash
# An older product replaced by a newer one: the older product (its own ID, files, a registry value) is
# removed through the setup program it stored when it was installed, run silently by the newer setup,
# and the newer one's uninstall then gives back the machine as it was before either. Each scenario in a
# fresh Wine prefix, with packages built by ferry-pack; also the refusal of a package that names the older
# product incompatible, and the rollback when the older product's setup fails.
set -u
pack=$1
. "$(dirname "$0")/lib.sh"
old='{7D2E4F10-3A5B-4C6D-9E8F-0A1B2C3D4E5F}'
new='{8E3F5021-4B6C-4D7E-AF90-1B2C3D4E5F60}'
oldtarget="$c/Program Files (x86)/Ferry Old"
oldsetup="$c/windows/Installer/$old"
uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'

product_project old "$old" 'Ferry Old' 1
printf 'old one' >"$work/old/files/old.txt"
product_project new "$new" 'Ferry New' 1 "Legacy : \"$old\""
printf 'new one' >"$work/new/files/new.txt"
product_project incompatible "$new" 'Ferry New' 1 "Incompatible : \"$old\""
cp "$work/new/files/new.txt" "$work/incompatible/files/"
build old "$work/Old.exe"
build new "$work/New.exe"
build incompatible "$work/Incompatible.exe"
ready

# The stored setup and its folder are removed by scripts that run once the setups have ended; they are
# waited for, so that nothing they still do shows in a later comparison (the scripts' own emptied folders
# below windows\temp are left out of it, see lib.sh).
removed_later() {
  local i
  for i in $(seq 100); do
    [ ! -e "$oldsetup" ] && [ -z "$(find "$c"/windows/[Tt]emp -path '*/Ferry*' -type f 2>/dev/null)" ] && return 0
    sleep 0.2
  done
  ls -laR "$oldsetup" "$c"/windows/[Tt]emp/Ferry* 2>&1 | head -20 | sed 's/^/    /'
  return 1
}
absent() { ! wine reg query "$@" /reg:32 >/dev/null 2>&1; }
old_is_gone() {
  check "... the older product's files are gone" test ! -e "$oldtarget/old.txt"
  check "... its registry value is gone" absent 'HKLM\Software\Example\Ferry Old' /v Version
  check "... its installed-programs entry is gone" absent "$uninstall\\$old"
  check "... its stored setup and folder are removed after its end" removed_later
  local child
  child=$(runlog Setup_PL)
  check "... it was removed by its own stored setup, silently" \
    grep -q 'Start the uninstallation process' <<<"$(iconv -f UTF-16LE -t UTF-8 "$child" 2>/dev/null)"
}
text_of() { iconv -f UTF-16LE -t UTF-8 "$1" 2>/dev/null | tr -d '\r'; }

fresh "a newer product replaces an older one"
snapshot "$work/before"
setup_run "$work/Old.exe" /SilentInstall
check "the older product installs (got $rc: $out)" [ "$rc" = 0 ]
check "... with its stored setup" test -f "$oldsetup/Setup_PL.exe"
setup_run "$work/New.exe" /SilentInstall
check "the newer product installs over it (got $rc: $out)" [ "$rc" = 0 ]
old_is_gone
log=$(text_of "$(runlog New)")
check "the newer setup's log names the removal" grep -q 'Uninstalling Ferry Old 1' <<<"$log"
check "... the program it ran" grep -qF "Path: C:\\windows\\Installer\\$old\\Setup_PL.exe" <<<"$log"
check "... and its exit code" grep -q 'Exit code: 0' <<<"$log"
# The newer product takes over the older one's folder.
check "the newer product's files" test "$(cat "$oldtarget/new.txt" 2>/dev/null)" = 'new one'
check "... its registry value" grep -q '1.0.1' <<<"$(reg32 'HKLM\Software\Example\Ferry New' /v Version)"
check "... its installed-programs entry" grep -q 'Ferry New 1.0' <<<"$(reg32 "$uninstall\\$new" /v DisplayName)"
setup_run "$work/New.exe" /SilentUnInstall
check "the newer product uninstalls (got $rc: $out)" [ "$rc" = 0 ]
check "... and the machine is as before the older product" unchanged "$work/before"

fresh "uninstall mode with an older or an incompatible product installed"
snapshot "$work/before"
setup_run "$work/Old.exe" /SilentInstall
check "the older product installs (got $rc: $out)" [ "$rc" = 0 ]
setup_run "$work/Incompatible.exe" /SilentUnInstall
refused() { [ "$rc" = 1 ] && grep -q 'Cannot uninstall Ferry Old 1.0.1' <<<"$out"; }
check "a package that names it incompatible refuses to uninstall it (got $rc: $out)" refused
check "... and leaves it installed" test -f "$oldtarget/old.txt"
snapshot "$work/installed"
setup_run "$work/Incompatible.exe" /SilentInstall
check "a package that names it incompatible refuses to install beside it (got $rc: $out)" \
  grep -qF 'Incompatible Ferry Old 1 is installed' <<<"$out"
check "... with exit 1" [ "$rc" = 1 ]
check "... and changes nothing" unchanged "$work/installed"
setup_run "$work/New.exe" /SilentUnInstall
check "a package that replaces it uninstalls it (got $rc: $out)" [ "$rc" = 0 ]
old_is_gone
check "... nothing of the newer product is installed; the machine is as before" unchanged "$work/before"

fresh "the older product's setup fails"
setup_run "$work/Old.exe" /SilentInstall
# A stored setup that fails: a package that refuses to uninstall the older product.
cp "$work/Incompatible.exe" "$oldsetup/Setup_PL.exe"
snapshot "$work/installed"
setup_run "$work/New.exe" /SilentInstall
check "the newer setup fails with the older one's exit code (got $rc: $out)" \
  grep -qF 'Failed to uninstall the program. Error code: 1' <<<"$out"
check "... with exit 2" [ "$rc" = 2 ]
check "... and rolls back: the older product stays as it was" unchanged "$work/installed"

exit $fail
