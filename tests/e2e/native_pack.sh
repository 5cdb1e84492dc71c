#!/usr/bin/env bash
# The native builder against the Windows one: the same project gives the same setup file, byte for
# byte, with and without a password; and the native builder's output does not depend on where the
# project lies or when it is built. Skipped (77) when the native builder has not been built.
set -u
winpack=$1
hostpack=$2
[ -x "$hostpack" ] || { echo "skipped: no native ferry-pack at $hostpack (make host)"; exit 77; }
here=$(cd "$(dirname "$0")" && pwd)
run=$here/../../scripts/wine-run
setup=$(dirname "$winpack")/setup.exe
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
win() { local p=$1; echo "Z:${p//\//\\}"; }
check() {  # check WHAT 'CONDITION'
  if eval "$2"; then echo "ok: $1"; else echo "FAIL: $1"; fail=1; fi
}

cp -r "$here/../../examples/demo" "$work/a"
"$run" "$winpack" "$(win "$work/a/demo.ferry")" -o "$(win "$work/win.exe")" -q; rc=$?
check "the Windows builder builds the demo" '[ $rc = 0 ] && [ -s "$work/win.exe" ]'
"$hostpack" "$work/a/demo.ferry" -o "$work/native.exe" --setup "$setup" -q; rc=$?
check "the native builder builds the demo" '[ $rc = 0 ] && [ -s "$work/native.exe" ]'
check "both give the same bytes" 'cmp -s "$work/win.exe" "$work/native.exe"'

# A protected package draws a fresh salt and fresh nonces: the same seed in place of the random source
# makes both builders' key derivation and sealing comparable byte for byte.
printf 'Sesame-9f3k\n' >"$work/password"
seed=000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f
"$run" "$winpack" "$(win "$work/a/demo.ferry")" -o "$(win "$work/win-locked.exe")" -q \
  --password-file "$(win "$work/password")" --test-seed $seed
"$hostpack" "$work/a/demo.ferry" -o "$work/native-locked.exe" --setup "$setup" -q --password-file "$work/password" \
  --test-seed $seed
check "a password-protected package is the same too" \
  '[ -s "$work/win-locked.exe" ] && cmp -s "$work/win-locked.exe" "$work/native-locked.exe"'
check "and differs from the open one" '! cmp -s "$work/native.exe" "$work/native-locked.exe"'
"$hostpack" "$work/a/demo.ferry" -o "$work/native-random.exe" --setup "$setup" -q --password-file "$work/password"
check "without the seed every build has its own salt" \
  '[ -s "$work/native-random.exe" ] && ! cmp -s "$work/native-random.exe" "$work/native-locked.exe"'

# Another folder, a later time, fresh file times: the same bytes.
sleep 1
cp -r "$here/../../examples/demo" "$work/elsewhere"
touch "$work/elsewhere"/files/* "$work/elsewhere/demo.ferry"
(cd "$work/elsewhere" && "$hostpack" demo.ferry -o ../again.exe --setup "$setup" -q)
check "built again elsewhere and later: the same bytes" 'cmp -s "$work/native.exe" "$work/again.exe"'

"$hostpack" "$work/a/demo.ferry" -o "$work/x.exe" --setup "$work/missing.exe" -q 2>"$work/err"; rc=$?
check "a missing --setup program is named" '[ $rc != 0 ] && grep -q "missing.exe" "$work/err"'
exit $fail
