#!/usr/bin/env bash
# Makes the development certificate authority, the local service's certificate and the
# development update-signing key under build/dev-keys. Never committed; made once per checkout.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build/dev-keys
mkdir -p "$dir"
if [[ ! -f $dir/ca.pem || ! -f $dir/server.pem || ! -f $dir/server.key ]]; then
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 3650 \
    -subj "/CN=NB Agent development CA" -keyout "$dir/ca.key" -out "$dir/ca.pem" 2>/dev/null
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -subj "/CN=localhost" -keyout "$dir/server.key" -out "$dir/server.csr" 2>/dev/null
  printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' >"$dir/server.ext"
  openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial \
    -days 3650 -extfile "$dir/server.ext" -out "$dir/server.pem" 2>/dev/null
  rm -f "$dir/server.csr"
fi
if [[ ! -f $dir/update.pub || ! -f $dir/update.key ]]; then
  rm -f "$dir/update.pub" "$dir/update.key"
  minisign -G -W -p "$dir/update.pub" -s "$dir/update.key" >/dev/null
fi
