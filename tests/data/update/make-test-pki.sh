#!/bin/sh
# Makes, in folder "$1" with the openssl program "$2": a test CA (ca.pem) and
# a server certificate for 127.0.0.1 and localhost (leaf.pem, leaf.key) and
# a self-signed one for the same names that nobody trusts (rogue.pem); an
# RSA update signing key (sign.key, sign.pub), a second one (other.pub), an
# EC key (ec.pub) and a short RSA key (short.pub); an image (image.dmg) signed
# with RSA-PSS/SHA-256, 32-byte salt (image.dmg.sig), and the same image
# signed with PKCS#1 v1.5 padding (pkcs1.sig).
set -e
cd "$1"
O="$2"
exec 2>pki.log
"$O" genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ca.key
"$O" req -x509 -new -key ca.key -subj "/CN=Kelvanor Update Test CA" -days 3650 -out ca.pem \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign
"$O" genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out leaf.key
printf 'basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1,DNS:localhost\n' >leaf.ext
"$O" req -new -key leaf.key -subj "/CN=127.0.0.1" -out leaf.csr
"$O" x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -set_serial 0x1234567890 -days 30 \
    -extfile leaf.ext -out leaf.pem
"$O" req -x509 -new -key leaf.key -subj "/CN=127.0.0.1" -days 30 -out rogue.pem \
    -addext subjectAltName=IP:127.0.0.1,DNS:localhost
"$O" genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out sign.key
"$O" pkey -in sign.key -pubout -out sign.pub
"$O" genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:2048 -out other.key
"$O" pkey -in other.key -pubout -out other.pub
"$O" genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 -out short.key
"$O" pkey -in short.key -pubout -out short.pub
"$O" pkey -in ca.key -pubout -out ec.pub
head -c 200000 /dev/urandom >image.dmg
"$O" dgst -sha256 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32 -sign sign.key -out image.dmg.sig image.dmg
"$O" dgst -sha256 -sign sign.key -out pkcs1.sig image.dmg
"$O" dgst -sha256 -sigopt rsa_padding_mode:pss -sigopt rsa_pss_saltlen:32 -sign short.key -out short.sig image.dmg
