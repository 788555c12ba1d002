#!/usr/bin/env bash
# ua-client-cert.sh [--days N] [--uri URI] [--name NAME] CERT KEY -- makes the
# certificate and private key the sensor presents to an OPC UA server (the
# profile's UA-Cert and UA-Key): RSA 2048, self-signed, SHA-256, valid for N
# days (default 3650), its subject alternative name the application URI the
# sensor gives in its session (urn:tolvimark:client unless told) and this
# host's name. CERT is written as DER when its name ends in .der, else as PEM;
# KEY as PEM, readable by its owner only. An existing file is not replaced.
# Trust CERT on the server (on a PLC: its certificate manager) before the
# first encrypted run.
set -euo pipefail
days=3650
uri=urn:tolvimark:client
name=tolvimark
usage="usage: ua-client-cert.sh [--days N] [--uri URI] [--name NAME] CERT KEY"
while [ $# -gt 0 ]; do
  case $1 in
    --days) [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }; days=$2; shift 2 ;;
    --uri) [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }; uri=$2; shift 2 ;;
    --name) [ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }; name=$2; shift 2 ;;
    -h|--help) echo "$usage"; exit 0 ;;
    -*) echo "ua-client-cert.sh: unknown option '$1'" >&2; echo "$usage" >&2; exit 2 ;;
    *) break ;;
  esac
done
[ $# -eq 2 ] || { echo "$usage" >&2; exit 2; }
cert=$1 key=$2
[[ $days =~ ^[1-9][0-9]*$ ]] || { echo "ua-client-cert.sh: --days wants a number of days, not '$days'" >&2; exit 2; }
[[ $uri =~ ^[A-Za-z][A-Za-z0-9+.-]*:[^[:space:],]+$ ]] ||
  { echo "ua-client-cert.sh: --uri wants a URI (as urn:tolvimark:client), not '$uri'" >&2; exit 2; }
for f in "$cert" "$key"; do
  [ ! -e "$f" ] || { echo "ua-client-cert.sh: $f exists; not replaced" >&2; exit 1; }
done
host=$(hostname 2>/dev/null || echo localhost)
[[ $host =~ ^[A-Za-z0-9.-]+$ ]] || host=localhost

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat >"$work/openssl.cnf" <<CNF
[req]
distinguished_name = subject
prompt = no
x509_extensions = client
[subject]
CN = $name
O = tolvimark
[client]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature, nonRepudiation, keyEncipherment, dataEncipherment
extendedKeyUsage = clientAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
subjectAltName = URI:$uri, DNS:$host
CNF
openssl req -x509 -newkey rsa:2048 -sha256 -nodes -days "$days" -config "$work/openssl.cnf" \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>"$work/log" || { cat "$work/log" >&2; exit 1; }
format=PEM
[[ $cert == *.der ]] && format=DER
openssl x509 -in "$work/cert.pem" -outform "$format" -out "$work/cert.out"
(umask 077 && cp "$work/key.pem" "$key")
cp "$work/cert.out" "$cert"
echo "$cert: client certificate for $uri ($format, valid $days days); $key: its private key"
