#!/usr/bin/env bash
# The builder as a user runs it: usage, the demo project built with and without a password, a project
# variable from the command line, and a faulty project named by file and line.
set -u
pack=$1
demo=$(cd "$(dirname "$0")/../../examples/demo" && pwd)
run=$(dirname "$0")/../../scripts/wine-run
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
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

printf 'Project : { Output : "x.exe" }\nScript : {\n  Fly : { }\n}\n' >"$work/bad.ferry"
pk "$(win "$work/bad.ferry")"
check "an unknown kind: non-zero, file and line" '[ "$rc" != 0 ] && has "$err" '\''bad.ferry:3: Unknown operation "Fly".'\'''
check "no output file after a failure" '[ ! -e "$work/x.exe" ]'

exit $fail
