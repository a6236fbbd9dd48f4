#!/usr/bin/env bash
# Makes the tests' throw-away certificates in DIR: a test CA (ca.pem, key ca.key), a server
# certificate it signed for 127.0.0.1 and localhost (server.pem, key server.key), and a second CA
# that signed nothing (other-ca.pem). Valid for two days: every test run makes its own.
#   tests/http/make-test-certs.sh DIR
set -euo pipefail
cd "$1"
key=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
openssl req -x509 "${key[@]}" -days 2 -subj '/CN=Velmora Test CA' -keyout ca.key -out ca.pem
openssl req "${key[@]}" -subj '/CN=127.0.0.1' -keyout server.key -out server.csr
printf 'basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n' >server.ext
openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 \
    -extfile server.ext -out server.pem
openssl req -x509 "${key[@]}" -days 2 -subj '/CN=Velmora Other CA' -keyout other-ca.key \
    -out other-ca.pem
