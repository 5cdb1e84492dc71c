#!/bin/sh
# Self-signed test certificates, made fresh for each build: two roots in DER, PEM and PKCS #12 form and a
# file that holds no certificate.
set -e
out=$1
mkdir -p "$out"
cd "$out"
for name in A B; do
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "key$name.pem" -out "root$name.pem" -days 3650 \
    -subj "/O=Ferry Tests/CN=Ferry Test Root $name" 2>/dev/null
  openssl x509 -in "root$name.pem" -outform DER -out "root$name.cer"
  # The PKCS #12 form with algorithms every CryptoAPI reads.
  openssl pkcs12 -export -in "root$name.pem" -inkey "key$name.pem" -out "root$name.pfx" -passout pass:Sesame \
    -keypbe PBE-SHA1-3DES -certpbe PBE-SHA1-3DES -macalg sha1
  rm -f "key$name.pem"
done
echo "this is not a certificate" > notacert.cer
