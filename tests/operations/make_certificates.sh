#!/bin/sh
# Self-signed test certificates, made fresh for each build: two roots in DER form, one in PEM form and a
# file that holds no certificate.
set -e
out=$1
mkdir -p "$out"
cd "$out"
for name in A B; do
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "key$name.pem" -out "root$name.pem" -days 3650 \
    -subj "/O=Ferry Tests/CN=Ferry Test Root $name" 2>/dev/null
  openssl x509 -in "root$name.pem" -outform DER -out "root$name.cer"
  rm -f "key$name.pem"
done
echo "this is not a certificate" > notacert.cer
