#!/usr/bin/env bash
# Silent runs of a package with a real script: install (files, registry value, product registration,
# uninstall log), uninstall back to the state before, uninstall with nothing installed, an install that
# fails half way and is rolled back, and the package file's signature check.
set -u
setup=$1
maker=$2
here=$(dirname "$0")
run=$here/../../scripts/wine-run
. "$here/../../scripts/wine-env"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
id='{0B5A7F3C-2D11-4E8A-9C35-7A1E2B3C4D5E}'
key='SOFTWARE\FerryFlowsTest'
c="$WINEPREFIX/drive_c"
target="$c/Ferry Flows Demo"
setupdir="$c/windows/Installer/$id"

winpath() { echo "Z:${1//\//\\}"; }
check() {  # check DESCRIPTION COMMAND...
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAIL: $what"; fail=1; fi
}
regvalue() { "$run" reg query "HKLM\\$key" /v Version >/dev/null 2>&1; }
registered() { "$run" reg query "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$id" >/dev/null 2>&1; }
state() {  # files of the install folder and the product's setup folder, and the registry entries
  { find "$target" "$setupdir" 2>/dev/null | sort
    regvalue && echo "registry value"
    registered && echo "registered"; } | sed "s|$c||"
}
make() {  # make NAME [fail|ok [BUILD [SOURCE [PASSWORD]]]]
  cp "$setup" "$work/$1.exe"
  "$run" "$maker" "$(winpath "$work/$1.exe")" "$(winpath "$work/${4:-src}")" "$key" "${2:-ok}" "${3:-7}" ${5+"$5"} \
    >"$work/make.log" 2>&1 ||
    { echo "FAIL: make_flows_package $1: $(cat "$work/make.log")"; fail=1; }
}
setup_run() {  # setup_run NAME ARGS...: the output in $out, the exit code in $rc
  local name=$1; shift
  out=$("$run" "$work/$name.exe" "$@" 2>/dev/null); rc=$?
  out=${out//$'\r'/}
}

mkdir -p "$work/src/sub"
printf 'alpha' >"$work/src/a.txt"
printf 'beta, deeper' >"$work/src/sub/b.txt"
rm -rf "$target" "$setupdir"
"$run" reg delete "HKLM\\$key" /f >/dev/null 2>&1
before=$(state)

mkdir -p "$work/src2"
printf 'alpha, second edition' >"$work/src2/a.txt"
printf 'new in 2.1.8' >"$work/src2/c.txt"

make good
make broken fail
make newer ok 8 src2
make locked ok 7 src 'Pass word 7'

setup_run good /SilentInstall
check "install exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
check "installed files" cmp -s "$work/src/sub/b.txt" "$target/sub/b.txt"
check "registry value written" regvalue
check "product registered" registered
check "uninstall log written" test -s "$setupdir/UnInstall.log"

setup_run good /SilentUnInstall
check "uninstall exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
after=$(state)
check "uninstall gives back the state before the install (left: $after)" [ "$after" = "$before" ]

# Repair (the same version again), then upgrade to a newer build that no longer has sub\b.txt.
setup_run good /SilentInstall
setup_run good /SilentInstall
check "repair exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
check "repair keeps the files" cmp -s "$work/src/sub/b.txt" "$target/sub/b.txt"
setup_run newer /SilentInstall
check "upgrade exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
check "upgrade installs the new files" cmp -s "$work/src2/c.txt" "$target/c.txt"
check "upgrade replaces changed files" cmp -s "$work/src2/a.txt" "$target/a.txt"
check "upgrade removes what the old version had and the new one has not" test ! -e "$target/sub/b.txt"
check "upgrade registers the new version" \
  grep -q '2.1.8' <<<"$("$run" reg query "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$id" /v DisplayVersion 2>/dev/null)"
setup_run newer /SilentUnInstall
check "uninstall of the upgrade exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
after=$(state)
check "uninstall of the upgrade gives back the state before (left: $after)" [ "$after" = "$before" ]

# A protected package: no password changes nothing; the right one installs; the password is written
# nowhere in clear text (run logs are UTF-16LE), and the uninstall needs it no more.
setup_run locked /SilentInstall
check "protected package without password exits with 4 (got $rc: $out)" [ "$rc" = 4 ]
check "... and changes nothing" [ "$(state)" = "$before" ]
setup_run locked /SilentInstall '-SetupPassword=Pass word 7'
check "protected package with its password installs (got $rc: $out)" [ "$rc" = 0 ]
check "... its files" cmp -s "$work/src/sub/b.txt" "$target/sub/b.txt"
clear=0
for f in "$c/users/root/Temp/"*.log "$setupdir"/* "$target"/*; do
  [ -f "$f" ] || continue
  if grep -qaF 'Pass word 7' "$f" || iconv -f UTF-16LE -t UTF-8 "$f" 2>/dev/null | grep -qaF 'Pass word 7'; then
    echo "clear password in $f"; clear=1
  fi
done
check "the password is nowhere in clear text" [ $clear = 0 ]
setup_run locked /SilentUnInstall
check "uninstall of the protected package exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
check "... back to the state before (left: $(state))" [ "$(state)" = "$before" ]

setup_run good /SilentUnInstall
check "uninstall with nothing installed exits with 0 (got $rc: $out)" [ "$rc" = 0 ]

setup_run broken /SilentInstall
check "failing install exits with 2 (got $rc: $out)" [ "$rc" = 2 ]
after=$(state)
check "failing install is rolled back (left: $after)" [ "$after" = "$before" ]

# The signature: an unsigned setup passes (above); a signed one passes; one byte changed after signing fails.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Ferry Test" -keyout "$work/key.pem" \
  -out "$work/cert.pem" >/dev/null 2>&1
osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -in "$work/good.exe" -out "$work/signed.exe" \
  >/dev/null 2>&1 || { echo "FAIL: osslsigncode"; fail=1; }
setup_run signed /SilentUnInstall
check "a signed package passes the trust check (got $rc: $out)" [ "$rc" = 0 ]
cp "$work/signed.exe" "$work/tampered.exe"
printf 'X' | dd of="$work/tampered.exe" bs=1 seek=80 conv=notrunc 2>/dev/null
setup_run tampered /SilentUnInstall
check "a changed signed package fails the trust check (got $rc: $out)" \
  [ "$rc" = 1 -a -n "$(grep -F 'The digital signature of the installation package is not valid.' <<<"$out")" ]

rm -rf "$target" "$setupdir"
"$run" reg delete "HKLM\\$key" /f >/dev/null 2>&1
exit $fail
