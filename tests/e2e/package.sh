#!/usr/bin/env bash
# The setup program reading a package appended to itself: a plain one loads, a protected one needs its
# password (exit code 4 without or with a wrong one), a damaged one is "The data is corrupted.".
set -u
setup=$1
maker=$2
run=$(dirname "$0")/../../scripts/wine-run
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0

make() {  # make NAME [PASSWORD]: a copy of the setup program with a package behind it
  cp "$setup" "$work/$1.exe"
  "$run" "$maker" "$work/$1.exe" ${2+"$2"} >/dev/null 2>&1 || { echo "FAIL: make_package $1"; fail=1; }
}
expect() {  # expect NAME CODE|!CODE TEXT|!TEXT ARGS...
  local name=$1 code=$2 text=$3; shift 3
  local out; out=$("$run" "$work/$name.exe" "$@" 2>/dev/null); local rc=$?
  out=${out//$'\r'/}
  local ok=1
  if [[ $code == !* ]]; then [ "$rc" != "${code#!}" ] || ok=0; else [ "$rc" = "$code" ] || ok=0; fi
  if [[ $text == !* ]]; then [[ "$out" != *"${text#!}"* ]] || ok=0; else [[ "$out" == *"$text"* ]] || ok=0; fi
  if [ $ok = 1 ]; then echo "ok: $name $* -> exit $rc"; else
    echo "FAIL: $name $* -> exit $rc, output [$out]; expected exit $code and [$text]"; fail=1; fi
}

make plain
make locked 'Pass word'
# Cut inside block A, 30 bytes after its header.
cp "$work/plain.exe" "$work/cut.exe"
marker='{40912C48-ED16-46D1-AF3E-3FD22C6AA2A4}'
at=$(grep -obaF "$marker$marker" "$work/cut.exe" | head -1 | cut -d: -f1)
truncate -s $((at + 76 + 4 + 8 + 16 + 30)) "$work/cut.exe"

# The layout of earlier builders: zero padding up to byte 7,000,000, the package behind it.
at=$(grep -obaF "$marker$marker" "$work/plain.exe" | head -1 | cut -d: -f1)
head -c "$at" "$work/plain.exe" >"$work/padded.exe"
truncate -s 7000000 "$work/padded.exe"
tail -c +$((at + 1)) "$work/plain.exe" >>"$work/padded.exe"
# Signed after building: the certificate table goes behind the package.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Ferry Test" -keyout "$work/key.pem" \
  -out "$work/cert.pem" >/dev/null 2>&1
osslsigncode sign -certs "$work/cert.pem" -key "$work/key.pem" -in "$work/plain.exe" -out "$work/signed.exe" \
  >/dev/null 2>&1 || { echo "FAIL: osslsigncode"; fail=1; }

expect plain '!4' '!The data is corrupted.' /SilentInstall
expect padded '!4' '!The data is corrupted.' /SilentInstall
expect signed '!4' '!The data is corrupted.' /SilentInstall
expect signed '!4' '!The digital signature' /SilentInstall
expect locked 4 '' /SilentInstall
expect locked 4 '' /SilentInstall '-SetupPassword=wrong'
expect locked '!4' '!The data is corrupted.' /SilentInstall '-SetupPassword=Pass word'
expect cut 1 'The data is corrupted.' /SilentInstall
# The package of another file, named on the command line: refused before it is read, since the setup
# names no outside package (the accepted case is e2e_signing's).
win_cut="Z:${work//\//\\}\\cut.exe"
expect plain 1 'cut.exe" is refused: this setup program accepts no outside package' /SilentInstall "-ExternalData=$win_cut"
exit $fail
