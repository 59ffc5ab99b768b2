#!/usr/bin/env bash
# run_example.sh NAME PROGRAM WORKDIR [READER [INDEXER]]: runs one example
# program on fresh inputs in WORKDIR and checks what it wrote with the peer
# tool of the format (gzip, zstd, openssl), and against the original bytes.
# READER is isal where the examples read through ISA-L; INDEXER the
# gzindex_random example, which saves the indexes other examples import.
set -euo pipefail

name=$1
program=$2
work=$3
reader=${4:-}
indexer=${5:-}

need() {
  for tool in "$@"; do
    command -v "$tool" >/dev/null ||
      { echo "peer program '$tool' missing: scripts/setup.sh test installs it" >&2; exit 1; }
  done
}

rm -rf "$work"
mkdir -p "$work"
cd "$work"
# Text that compresses well, then bytes that do not, past several blocks and
# work buffers of the streams.
seq 1 150000 >input
head -c 200000 "$program" >>input

case "$name" in
  gzip_file | pgz_file | gzip_buffer)
    need gzip
    if [ "$name" = pgz_file ]; then
      "$program" input out.gz 3
    else
      "$program" input out.gz
    fi
    gzip -t out.gz
    gzip -dc out.gz | cmp - input
    ;;
  gunzip_file)
    need gzip
    gzip -9 -c input >in.gz
    "$program" in.gz out
    cmp out input
    if [ "$reader" = isal ]; then
      # The ISA-L reader reads every member of the file.
      { gzip -c input; printf 'second member\n' | gzip -c; } >two.gz
      "$program" two.gz out2
      { cat input; printf 'second member\n'; } | cmp - out2
    fi
    # A truncated file is an error, not a short success.
    head -c 1000 in.gz >cut.gz
    if "$program" cut.gz cut.out 2>cut.log; then
      echo "a truncated gzip file was extracted without an error" >&2
      exit 1
    fi
    ;;
  gzindex_random)
    need gzip
    gzip -6 -c input >in.gz
    "$program" index in.gz in.ekidx
    size=$(wc -c <input)
    # The start, a stretch across several checkpoints, and one that runs
    # past the end (which gives the bytes up to the end).
    for range in "0 1000" "300001 500000" "$((size - 100)) 1000"; do
      set -- $range
      "$program" read in.gz in.ekidx "$1" "$2" slice
      tail -c +"$(($1 + 1))" input >rest
      head -c "$2" rest | cmp - slice
    done
    # The index of another file is refused.
    printf 'another file\n' | gzip -c >other.gz
    if "$program" read other.gz in.ekidx 0 10 slice 2>other.log; then
      echo "an index was used for a file it was not made for" >&2
      exit 1
    fi
    ;;
  gunzip_parallel)
    need gzip
    gzip -6 -c input >in.gz
    # Its own index, built first.
    "$program" in.gz out
    cmp out input
    # A saved index, imported; two members read as one stream.
    { gzip -c input; printf 'second member\n' | gzip -c; } >two.gz
    "$indexer" index two.gz two.ekidx
    "$program" two.gz out2 two.ekidx
    { cat input; printf 'second member\n'; } | cmp - out2
    # A changed byte inside the compressed data is an error, not wrong bytes.
    cp in.gz bad.gz
    printf '\x55\xaa\x55\xaa' | dd of=bad.gz bs=1 seek=$(($(stat -c %s bad.gz) / 2)) conv=notrunc status=none
    if "$program" bad.gz bad.out 2>bad.log; then
      echo "a corrupt gzip file was extracted without an error" >&2
      exit 1
    fi
    ;;
  pgz_index)
    need gzip
    "$program" input out.gz out.ekidx 600000 300000 slice
    gzip -t out.gz
    gzip -dc out.gz | cmp - input
    tail -c +600001 input >rest
    head -c 300000 rest | cmp - slice
    ;;
  gzfile_random)
    need gzip
    "$program" input out.gz 700000 50000 slice
    gzip -t out.gz
    gzip -dc out.gz | cmp - input
    [ -s out.gz.ekidx ]
    tail -c +700001 input >rest
    head -c 50000 rest | cmp - slice
    ;;
  zstd_file)
    need zstd
    "$program" input out.zst
    zstd -q -t out.zst
    zstd -q -dc out.zst | cmp - input
    ;;
  sign_message)
    need openssl
    # A throwaway CA and a signer certificate it issued, in a PKCS#12 container.
    printf '[ca]\nbasicConstraints = critical,CA:TRUE\nkeyUsage = critical,keyCertSign,cRLSign\n[signer]\nbasicConstraints = CA:FALSE\nkeyUsage = critical,digitalSignature\n' >ext.cnf
    {
      openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out ca.key
      openssl req -new -key ca.key -subj /CN=example-ca -out ca.csr
      openssl x509 -req -in ca.csr -key ca.key -days 30 -extfile ext.cnf -extensions ca \
        -out cacert.pem
      openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out signer.key
      openssl req -new -key signer.key -subj /CN=example-signer -out signer.csr
      openssl x509 -req -in signer.csr -CA cacert.pem -CAkey ca.key -days 30 \
        -extfile ext.cnf -extensions signer -out signer.pem
      openssl pkcs12 -export -inkey signer.key -in signer.pem -passout pass:secret \
        -out signer.p12
    } >fixtures.log 2>&1 || { cat fixtures.log >&2; exit 1; }
    "$program" input signer.p12 secret signature.der
    openssl cms -verify -inform DER -binary -CAfile cacert.pem -in signature.der \
      -out content 2>verify.log || { cat verify.log >&2; exit 1; }
    cmp content input
    ;;
  *)
    echo "unknown example: $name" >&2
    exit 2
    ;;
esac
echo "$name: ok"
