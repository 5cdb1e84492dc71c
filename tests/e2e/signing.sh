#!/usr/bin/env bash
# Signed setups: the native builder signs with a test certificate made here (a root and a code-signing
# certificate it issued), osslsigncode verifies the result, the setup installs and keeps a byte-identical
# copy of itself; a byte changed in the package fails verification and is refused before its start-up
# scenario runs; a setup built to require its signature refuses to run unsigned; an outside package file
# is accepted only when the setup names its hash; the builder refuses bad certificates and passwords
# without touching the earlier output. Skipped (77) without the native builder.
set -u
pack=$1
hostpack=$2
[ -x "$hostpack" ] || { echo "skipped: no native ferry-pack at $hostpack (make host)"; exit 77; }
command -v osslsigncode >/dev/null || { echo "skipped: osslsigncode is not installed"; exit 77; }
. "$(dirname "$0")/lib.sh"
setup=$(dirname "$pack")/setup.exe
id='{7D2E4F10-3A5B-4C6D-9E8F-0A1B2C3D4E5F}'
setupdir="$c/windows/Installer/$id"
target="$c/Program Files (x86)/Ferry Signed"
marker='C:\users\Public\startup-ran.txt'
marker_unix="$c/users/Public/startup-ran.txt"

# The certificates: a root, and a code-signing certificate it issued, in a PKCS #12 file with a password.
pki=$work/pki
mkdir -p "$pki"
openssl req -x509 -newkey rsa:2048 -nodes -days 30 -subj "/CN=Ferry Test Root" -keyout "$pki/root.key" \
  -out "$pki/root.pem" -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign" \
  >/dev/null 2>&1
openssl req -newkey rsa:2048 -nodes -subj "/CN=Ferry Test Publisher" -keyout "$pki/signer.key" -out "$pki/signer.csr" \
  >/dev/null 2>&1
printf 'extendedKeyUsage=codeSigning\nkeyUsage=digitalSignature\n' >"$pki/ext"
openssl x509 -req -in "$pki/signer.csr" -CA "$pki/root.pem" -CAkey "$pki/root.key" -CAcreateserial -days 10 \
  -extfile "$pki/ext" -out "$pki/signer.pem" >/dev/null 2>&1
printf 'Key pass 5\n' >"$pki/password"
openssl pkcs12 -export -in "$pki/signer.pem" -inkey "$pki/signer.key" -certfile "$pki/root.pem" \
  -out "$pki/signer.pfx" -passout "pass:Key pass 5" >/dev/null 2>&1
# An expired one: issued by the same root with dates in the past.
mkdir -p "$pki/ca" && touch "$pki/ca/index" && echo 01 >"$pki/ca/serial"
cat >"$pki/ca.cnf" <<CNF
[ca]
default_ca = test
[test]
dir = $pki/ca
database = \$dir/index
serial = \$dir/serial
new_certs_dir = \$dir
certificate = $pki/root.pem
private_key = $pki/root.key
default_md = sha256
policy = any
x509_extensions = signing
[any]
commonName = supplied
[signing]
extendedKeyUsage = codeSigning
CNF
openssl req -newkey rsa:2048 -nodes -subj "/CN=Ferry Old Publisher" -keyout "$pki/old.key" -out "$pki/old.csr" \
  >/dev/null 2>&1
openssl ca -batch -config "$pki/ca.cnf" -startdate 20200101000000Z -enddate 20200201000000Z -in "$pki/old.csr" \
  -out "$pki/old.pem" >/dev/null 2>&1
openssl pkcs12 -export -in "$pki/old.pem" -inkey "$pki/old.key" -out "$pki/old.pfx" -passout pass: >/dev/null 2>&1
[ -s "$pki/signer.pfx" ] && [ -s "$pki/old.pfx" ] || { echo "FAIL: test certificates"; exit 1; }

# The product: a start-up scenario that leaves a file behind (proof that it ran) and one installed file.
product_project p "$id" 'Ferry Signed' 1
printf 'signed content' >"$work/p/files/a.txt"
cat >>"$work/p/p.ferry" <<EOF2
StartUp : {
  Cmd : { Target : "C:\\windows\\system32\\cmd.exe"  Wait : "True"  Parameters : '/c echo ran > "$marker"' }
}
EOF2
cp -r "$work/p" "$work/strict"
sed -i 's/^    Bits : /    RequireSignature : "True"\n    Bits : /' "$work/strict/p.ferry"

hp() {  # hp ARGS...: the native builder, its output in $out and exit code in $rc
  out=$("$hostpack" --setup "$setup" -q "$@" 2>&1); rc=$?
}
hp "$work/p/p.ferry" -o "$work/Signed.exe" --sign "$pki/signer.pfx" --sign-password-file "$pki/password" \
  --sign-description "Ferry Signed"
check "the native builder signs (got $rc: $out)" [ "$rc" = 0 ]
check "... and says once that there is no time stamp" [ "$(grep -c 'without a time stamp' <<<"$out")" = 1 ]
check "... and that the test root is not trusted here" grep -q 'does not lead to a root this build machine trusts' <<<"$out"
check "... leaving no partial file" [ -z "$(ls "$work" | grep -i partial)" ]
check "osslsigncode verify passes with the test root" osslsigncode verify -CAfile "$pki/root.pem" -in "$work/Signed.exe" >/dev/null 2>&1
check "the signature is SHA-256 and names the description" \
  bash -c 'o=$(osslsigncode verify -CAfile "$1" -in "$2" 2>&1); grep -q "Message digest algorithm  : SHA256" <<<"$o" && grep -q "Text description: Ferry Signed" <<<"$o"' _ "$pki/root.pem" "$work/Signed.exe"
hp "$work/p/p.ferry" -o "$work/Manifested.exe" --sign "$pki/signer.pfx" --sign-password-file "$pki/password" \
  --winget-manifest "$work/manifests" -D InstallerUrl=https://example.com/Setup.exe
check "the winget manifest declares the hash of the signed file (got $rc: $out)" \
  grep -qi "InstallerSha256: $(sha256sum "$work/Manifested.exe" | cut -d' ' -f1)" "$work"/manifests/*.installer.yaml
FERRY_SIGN_PASSWORD='Key pass 5' hp "$work/strict/p.ferry" -o "$work/Strict.exe" --sign "$pki/signer.pfx"
check "the password may come from FERRY_SIGN_PASSWORD (got $rc: $out)" [ "$rc" = 0 ]
hp "$work/strict/p.ferry" -o "$work/StrictUnsigned.exe"
check "RequireSignature without --sign builds, with a warning (got $rc)" \
  bash -c '[ "$1" = 0 ] && grep -q "RequireSignature is set but --sign is not given" <<<"$2"' _ "$rc" "$out"
# One byte changed in the middle of the package (well behind the program image).
size=$(stat -c %s "$work/Strict.exe")
cp "$work/Strict.exe" "$work/Changed.exe"
printf '\xA5' | dd of="$work/Changed.exe" bs=1 seek=$((size - 3000)) conv=notrunc 2>/dev/null
check "a changed byte fails osslsigncode verify" bash -c '! osslsigncode verify -CAfile "$1" -in "$2" >/dev/null 2>&1' _ \
  "$pki/root.pem" "$work/Changed.exe"
cp "$work/Signed.exe" "$work/ChangedLax.exe"
printf '\xA5' | dd of="$work/ChangedLax.exe" bs=1 seek=$((size - 3000)) conv=notrunc 2>/dev/null

# The Windows builder: signing needs a Windows build of osslsigncode, which Debian does not have.
build p "$work/Windows.exe"
cp "$work/Windows.exe" "$work/WindowsBefore.exe"
out=$(wine "$pack" "$(win "$work/p/p.ferry")" -o "$(win "$work/Windows.exe")" -q --sign "$(win "$pki/signer.pfx")" 2>&1); rc=$?
check "the Windows builder without osslsigncode.exe exits with 1 (got $rc: $out)" [ "$rc" = 1 ]
check "... naming the missing tool" grep -q 'osslsigncode.exe' <<<"$out"
check "... leaving the earlier output as it was" cmp -s "$work/Windows.exe" "$work/WindowsBefore.exe"
osslsigncode sign -pkcs12 "$pki/signer.pfx" -readpass "$pki/password" -h sha256 -in "$work/Windows.exe" \
  -out "$work/WindowsSigned.exe" >/dev/null 2>&1
check "the Windows builder's setup, signed by osslsigncode, verifies" \
  osslsigncode verify -CAfile "$pki/root.pem" -in "$work/WindowsSigned.exe" >/dev/null 2>&1

# Outside package files: one the launcher names, one it does not.
product_project data "$id" 'Ferry Signed' 2
printf 'from the outside package' >"$work/data/files/a.txt"
product_project other "$id" 'Ferry Signed' 3
printf 'not vouched for' >"$work/other/files/a.txt"
hp "$work/data/p.ferry" -o "$work/Data.bin"
hp "$work/other/p.ferry" -o "$work/Other.bin"
hp "$work/p/p.ferry" -o "$work/Launcher.exe" --external-data "$work/Data.bin" --sign "$pki/signer.pfx" \
  --sign-password-file "$pki/password"
check "a launcher naming an outside package builds (got $rc: $out)" [ "$rc" = 0 ]

# Bad input to the builder: a clear message, exit 1, no output, the earlier output untouched.
printf 'earlier' >"$work/Out.exe"
printf 'wrong\n' >"$pki/wrong"
for bad in "wrong password|$pki/signer.pfx|$pki/wrong|password of the certificate file" \
           "not PKCS #12|$pki/signer.pem|$pki/password|is not a PKCS #12 certificate file" \
           "expired certificate|$pki/old.pfx||expired on 2020-02-01" \
           "missing certificate|$pki/none.pfx||does not exist"; do
  IFS='|' read -r what pfx pwfile expected <<<"$bad"
  args=(--sign "$pfx")
  [ -n "$pwfile" ] && args+=(--sign-password-file "$pwfile")
  FERRY_SIGN_PASSWORD= hp "$work/p/p.ferry" -o "$work/Out.exe" "${args[@]}"
  check "$what: exit 1 (got $rc: $out)" [ "$rc" = 1 ]
  check "$what: the message says so" grep -qF "$expected" <<<"$out"
  check "$what: the earlier output is untouched, nothing left behind" \
    bash -c '[ "$(cat "$1/Out.exe")" = earlier ] && [ -z "$(ls "$1" | grep -i -e partial -e signed$)" ]' _ "$work"
done
out=$(PATH=/nonexistent "$hostpack" --setup "$setup" -q "$work/p/p.ferry" -o "$work/Out.exe" --sign "$pki/signer.pfx" 2>&1); rc=$?
check "missing osslsigncode: exit 1 naming it (got $rc: $out)" bash -c '[ "$1" = 1 ] && grep -q "needs osslsigncode" <<<"$2"' _ "$rc" "$out"
check "missing osslsigncode: the earlier output is untouched" [ "$(cat "$work/Out.exe")" = earlier ]
hp "$work/p/p.ferry" -o "$work/Out.exe" --sign-password "x"
check "a key password on the command line is refused without echoing it" \
  bash -c '[ "$1" = 1 ] && grep -q "never given on the command line" <<<"$2" && ! grep -q "\"x\"" <<<"$2"' _ "$rc" "$out"
ready
# Wine fills the machine's and the user's certificate stores when it first builds a signed file's certificate chain (at
# the first valid signature of a scenario). These scenarios install no certificate: the stores are left out
# of their comparisons.
without_stores() {
  awk '/^\[/ { skip = index($0, "[HKEY_LOCAL_MACHINE\\Software\\Microsoft\\SystemCertificates") == 1 ||
                     index($0, "[HKEY_CURRENT_USER\\Software\\Microsoft\\SystemCertificates") == 1 } !skip' "$1"
}
unchanged() {
  snapshot "$work/after"
  if cmp -s <(without_stores "$1") <(without_stores "$work/after"); then return 0; fi
  diff <(without_stores "$1") <(without_stores "$work/after") | head -20 | sed 's/^/    /'
  return 1
}

fresh "a signed setup installs and keeps itself byte for byte"
snapshot "$work/before"
setup_run "$work/Signed.exe" /SilentInstall
check "install exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
check "... its start-up scenario ran" test -e "$marker_unix"
check "... the trust check found the signature valid" \
  grep -q 'Code signature: valid' <<<"$(iconv -f UTF-16LE -t UTF-8 "$(runlog Signed)")"
stored=$(ls "$setupdir"/*.exe 2>/dev/null | head -1)
check "... the stored copy is the signed file byte for byte ($stored)" cmp -s "$work/Signed.exe" "$stored"
rm -f "$marker_unix"
setup_run "$work/Signed.exe" /SilentUnInstall
check "uninstall exits with 0 (got $rc: $out)" [ "$rc" = 0 ]
rm -f "$marker_unix"
check "uninstall gives back the state before" unchanged "$work/before"

fresh "a changed signed setup is refused before anything of its package runs"
snapshot "$work/before"
for file in Changed ChangedLax; do
  setup_run "$work/$file.exe" /SilentInstall
  check "$file: exit 1 (got $rc: $out)" [ "$rc" = 1 ]
  check "$file: the message names the reason" \
    bash -c 'grep -qF "The digital signature of the installation package is not valid." <<<"$1" && grep -qF "changed after it was signed" <<<"$1"' _ "$out"
  check "$file: the start-up scenario did not run" test ! -e "$marker_unix"
done
check "... and nothing changed" unchanged "$work/before"

fresh "a setup built to require its signature"
snapshot "$work/before"
setup_run "$work/StrictUnsigned.exe" /SilentInstall
check "unsigned: exit 1 (got $rc: $out)" [ "$rc" = 1 ]
check "unsigned: the message names the reason" grep -qF 'built to run only when signed, and it carries no digital signature' <<<"$out"
check "unsigned: the start-up scenario did not run" test ! -e "$marker_unix"
check "unsigned: nothing changed" unchanged "$work/before"
setup_run "$work/Strict.exe" /SilentInstall
check "signed: installs (got $rc: $out)" [ "$rc" = 0 ]
setup_run "$work/Strict.exe" /SilentUnInstall
rm -f "$marker_unix"
check "signed: uninstalls back to the state before" unchanged "$work/before"

fresh "outside package files"
snapshot "$work/before"
setup_run "$work/Launcher.exe" /SilentInstall "-ExternalData=$(win "$work/Other.bin")"
check "a package the setup does not name: exit 1 (got $rc: $out)" [ "$rc" = 1 ]
check "... the message names the file" grep -qF 'Other.bin" is refused' <<<"$out"
check "... nothing of it ran or was installed" bash -c '[ ! -e "$1" ] && [ ! -e "$2" ]' _ "$marker_unix" "$target"
check "... nothing changed" unchanged "$work/before"
setup_run "$work/Signed.exe" /SilentInstall "-ExternalData=$(win "$work/Data.bin")"
check "a setup that names no outside package refuses one (got $rc: $out)" \
  bash -c '[ "$1" = 1 ] && grep -qF "accepts no outside package" <<<"$2"' _ "$rc" "$out"
check "... nothing changed" unchanged "$work/before"
setup_run "$work/Launcher.exe" /SilentInstall "-ExternalData=$(win "$work/Data.bin")"
check "the package the setup names installs (got $rc: $out)" [ "$rc" = 0 ]
check "... its files" cmp -s "$work/data/files/a.txt" "$target/a.txt"
exit $fail
