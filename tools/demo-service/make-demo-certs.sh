#!/usr/bin/env bash
# Makes the demo's certificates in DIR: demo-ca.pem (the CA the program trusts through its
# transport.caFile setting) and demo-server.pem / demo-server-key.pem for 127.0.0.1.
# The CA's key is thrown away once the server certificate is signed, so nothing else can ever be
# signed by the CA that the demo build trusts.
set -euo pipefail
dir=$1
mkdir -p "$dir"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
umask 077
openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 3650 \
    -subj "/CN=Velmora demo CA" -keyout "$work/ca-key.pem" -out "$work/ca.pem" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    2>/dev/null
openssl req -newkey rsa:2048 -nodes -sha256 -subj "/CN=127.0.0.1" \
    -keyout "$work/server-key.pem" -out "$work/server.csr" 2>/dev/null
cat > "$work/server.ext" <<'EXT'
basicConstraints=critical,CA:FALSE
keyUsage=critical,digitalSignature,keyEncipherment
extendedKeyUsage=serverAuth
subjectAltName=IP:127.0.0.1
EXT
openssl x509 -req -sha256 -days 3650 -in "$work/server.csr" -CA "$work/ca.pem" \
    -CAkey "$work/ca-key.pem" -CAcreateserial -extfile "$work/server.ext" \
    -out "$work/server.pem" 2>/dev/null
install -m 644 "$work/ca.pem" "$dir/demo-ca.pem"
install -m 644 "$work/server.pem" "$dir/demo-server.pem"
install -m 600 "$work/server-key.pem" "$dir/demo-server-key.pem"
