#!/usr/bin/env bash
# The builder as a user runs it: usage, the demo project built with and without a password, a project
# variable from the command line, faulty projects named by file, line and column, warnings and --strict,
# and outputs that can't be written leaving the previous setup file as it was.
set -u
pack=$1
demo=$(cd "$(dirname "$0")/../../examples/demo" && pwd)
run=$(dirname "$0")/../../scripts/wine-run
work=$(mktemp -d)
mounts=()
trap 'for m in "${mounts[@]}"; do umount "$m"; done; rm -rf "$work"' EXIT
fail=0
win() { local p=$1; echo "Z:${p//\//\\}"; }

check() {  # check WHAT 'CONDITION' (a shell expression)
  if eval "$2"; then echo "ok: $1"; else echo "FAIL: $1 [rc=$rc out=$out err=$err]"; fail=1; fi
}
# Runs the builder; leaves the exit code in rc, the output in out and err.
pk() {
  "$run" "$pack" "$@" >"$work/out" 2>"$work/err"; rc=$?
  out=$(tr -d '\r' <"$work/out"); err=$(tr -d '\r' <"$work/err")
}
has() { [[ "$1" == *"$2"* ]]; }
hasnt() { [[ "$1" != *"$2"* ]]; }
marker='{40912C48-ED16-46D1-AF3E-3FD22C6AA2A4}'

pk --help
check "--help prints the usage" '[ "$rc" = 0 ] && has "$out" "Usage: ferry-pack PROJECT"'
pk
check "no project: usage, non-zero" '[ "$rc" != 0 ]'

pk "$(win "$demo/demo.ferry")" -o "$(win "$work/Demo.exe")" -D Build=77
check "the demo builds" '[ "$rc" = 0 ]'
check "a progress line" 'has "$out" "Packing 4 files"'
at=$(grep -obaF "$marker$marker" "$work/Demo.exe" | head -1 | cut -d: -f1)
check "the package lies right behind the program image" '[ "${at:--1}" = "$(stat -c %s "$(dirname "$pack")/setup.exe")" ]'

pk "$(win "$demo/demo.ferry")" -o "$(win "$work/Quiet.exe")" --quiet
check "--quiet prints nothing" '[ "$rc" = 0 ] && [ -z "$out" ] && [ -s "$work/Quiet.exe" ]'

export FERRY_PASSWORD='Sesame-9f3k'
pk "$(win "$demo/demo.ferry")" -o "$(win "$work/Locked.exe")"
unset FERRY_PASSWORD
check "a password from the environment" '[ "$rc" = 0 ] && has "$out" "password-protected"'
check "the password appears in no output" 'hasnt "$out$err" "Sesame-9f3k"'
check "nor in the file" '! grep -qaF Sesame-9f3k "$work/Locked.exe"'

printf 'Sesame-9f3k\r\n' >"$work/pw.txt"
pk "$(win "$demo/demo.ferry")" -o "$(win "$work/Locked2.exe")" --password-file "$(win "$work/pw.txt")"
check "a password from a file" '[ "$rc" = 0 ] && has "$out" "password-protected" && hasnt "$out$err" "Sesame"'
pk "$(win "$demo/demo.ferry")" --password Sesame-9f3k
check "no password on the command line" '[ "$rc" != 0 ] && has "$err" "--password-file" && hasnt "$err" "Sesame"'

# The setup program loads what the builder made: a protected package wants its password.
"$run" "$work/Locked.exe" /SilentInstall >/dev/null 2>&1; rc=$?; out=; err=
check "the setup asks the protected package for a password (exit 4)" '[ "$rc" = 4 ]'

identity='Variables : { ProductID : "{3F2B8C1E-0D4A-4E5B-9C6D-7E8F90A1B2C3}" Product : "P" Major : "1" Minor : "0" Build : "0" DisplayName : "P" }'
printf 'Project : { Output : "x.exe" %s }\nScript : {\n  Fly : { }\n}\n' "$identity" >"$work/bad.ferry"
pk "$(win "$work/bad.ferry")"
check "an unknown kind: exit 1, file, line and column" '[ "$rc" = 1 ] && has "$err" "bad.ferry:3:3: Unknown operation \"Fly\"."'
check "no output file after a failure" '[ ! -e "$work/x.exe" ]'

# Relative and Unix-style paths name the password file as the shell does.
cd "$work"
pk "$(win "$demo/demo.ferry")" -o "$(win "$work/Rel.exe")" --password-file pw.txt
cd - >/dev/null
check "a relative password file" '[ "$rc" = 0 ] && has "$out" "password-protected"'
pk "$(win "$demo/demo.ferry")" -o "$(win "$work/Unix.exe")" --password-file "$work/pw.txt"
check "a Unix-style password file path" '[ "$rc" = 0 ] && has "$out" "password-protected"'

export FERRY_PASSWORD=
pk "$(win "$demo/demo.ferry")" -o "$(win "$work/Empty.exe")"
check "an empty FERRY_PASSWORD is a warning" '[ "$rc" = 0 ] && has "$err" "FERRY_PASSWORD is set but empty"'
pk "$(win "$demo/demo.ferry")" -o "$(win "$work/Strict.exe")" --strict
unset FERRY_PASSWORD
check "... and an error with --strict" '[ "$rc" = 1 ] && [ ! -e "$work/Strict.exe" ]'

mkdir -p "$work/files" && echo a >"$work/files/a.txt"
printf 'Project : { %s }\nScript : {\n  File : { Source : "files\\a.txt" Traget : "C:\\x" } }\n' "$identity" \
  >"$work/typo.ferry"
pk "$(win "$work/typo.ferry")" -o "$(win "$work/Typo.exe")"
check "a misspelt property: a warning with file, line, column and a suggestion" \
  '[ "$rc" = 0 ] && has "$err" "typo.ferry:3:35: warning: File does not use the property \"Traget\". Did you mean \"Target\"?"'
pk "$(win "$work/typo.ferry")" -o "$(win "$work/Typo2.exe")" --strict
check "... an error with --strict" '[ "$rc" = 1 ] && [ ! -e "$work/Typo2.exe" ]'

pk "$(win "$demo/demo.ferry")" -o "$(win "$work/Winget.exe")" --winget-manifest "$(win "$work/manifests")" \
  -D InstallerUrl=https://example.invalid/Winget.exe
manifest=$work/manifests/Example.FerryDemo.installer.yaml
hash=$(sha256sum "$work/Winget.exe" | cut -d' ' -f1 | tr a-f A-F)
check "a winget manifest beside the setup, with the setup's hash" \
  '[ "$rc" = 0 ] && grep -q "InstallerSha256: $hash" "$manifest" && grep -q "ProductCode: .{6E1B2C3D" "$manifest"'
pk "$(win "$demo/demo.ferry")" -o "$(win "$work/NoUrl.exe")" --winget-manifest "$(win "$work/manifests2")"
check "... which needs the download address, before anything is built" \
  '[ "$rc" = 1 ] && has "$err" InstallerUrl && [ ! -e "$work/NoUrl.exe" ]'

# A read-only folder and a full disk: small file systems of their own, where the machine allows it.
for kind in ro full; do
  dir=$work/$kind; mkdir -p "$dir"
  if ! mount -t tmpfs -o size=1m tmpfs "$dir" 2>/dev/null; then echo "skip: no tmpfs for the $kind case"; continue; fi
  mounts+=("$dir")
  echo "old setup" >"$dir/Setup.exe"
  [ $kind = ro ] && mount -o remount,ro "$dir"
  pk "$(win "$demo/demo.ferry")" -o "$(win "$dir/Setup.exe")"
  check "$kind: exit 1, the path in the message" '[ "$rc" = 1 ] && has "$err" "$(win "$dir/Setup.exe")"'
  check "$kind: the old setup file intact, nothing left beside it" \
    '[ "$(cat "$dir/Setup.exe")" = "old setup" ] && [ "$(ls "$dir")" = Setup.exe ]'
done

exit $fail
