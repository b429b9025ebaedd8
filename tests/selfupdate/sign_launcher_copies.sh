#!/usr/bin/env bash
# Makes the Authenticode test files: throw-away code-signing certificates (openssl) of
# two organizations, copies of the launcher signed with each (osslsigncode), an
# unsigned copy, and a signed copy with one byte of its code changed after signing.
# Arguments: the launcher (host path), the output folder.
set -euo pipefail
launcher=$1
out=$2
rm -rf "$out" && mkdir -p "$out"
cd "$out"
certificate() {  # name, organization
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/O=$2/CN=$2 Test Signing" \
    -addext "extendedKeyUsage=codeSigning" -keyout "$1-key.pem" -out "$1.pem" >/dev/null 2>&1
}
certificate cert "Quillfen Test"
certificate other "Other Test Publisher"
cp "$launcher" unsigned.exe
osslsigncode sign -certs cert.pem -key cert-key.pem -h sha256 -n "Quillfen Launcher test" \
  -in unsigned.exe -out signed.exe >/dev/null
osslsigncode sign -certs other.pem -key other-key.pem -h sha256 -n "Quillfen Launcher test" \
  -in unsigned.exe -out other-signed.exe >/dev/null
osslsigncode verify -CAfile cert.pem -in signed.exe >/dev/null 2>&1 || true
cp signed.exe tampered.exe
# A byte well inside the code section: the signature no longer covers these bytes.
python3 -c 'import sys; f=open(sys.argv[1], "r+b"); f.seek(4096); b=f.read(1); f.seek(4096); f.write(bytes([b[0] ^ 0xFF]))' tampered.exe
rm -f cert-key.pem other-key.pem
echo "signed (two organizations), unsigned and tampered copies in $out"
