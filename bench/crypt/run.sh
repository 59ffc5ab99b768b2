#!/bin/sh
# Runs the crypto benchmark of a build: PBKDF2 against the crypto library's
# own, and SHA-256 throughput against `openssl dgst -sha256` on one generated
# file.  Usage: bench/crypt/run.sh BUILD_DIR [FILE_MB]
set -eu
build=${1:?usage: run.sh BUILD_DIR [FILE_MB]}
mb=${2:-256}
bench="$build/bench/crypt/crypt_bench"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$bench" pbkdf2 100000

file="$work/data"
head -c "$((mb * 1024 * 1024))" /dev/urandom >"$file"
cat "$file" >/dev/null  # into the page cache for both readers
ours=$("$bench" sha256 "$file")
echo "$ours"

best=""
for _ in 1 2 3; do
    start=$(date +%s%N)
    theirs=$(openssl dgst -sha256 -r "$file")
    end=$(date +%s%N)
    took=$((end - start))
    if [ -z "$best" ] || [ "$took" -lt "$best" ]; then best=$took; fi
done
case "$ours" in
*"${theirs%% *}"*) ;;
*) echo "sha256: digests differ" >&2; exit 1 ;;
esac
ek_mbs=$(echo "$ours" | sed -n 's/.* \([0-9.]*\) MB\/s.*/\1/p')
awk -v ns="$best" -v mb="$mb" -v ek="$ek_mbs" 'BEGIN {
    theirs = mb * 1048576 / (ns / 1e9) / 1e6
    printf "sha256 openssl dgst: %.3f s, %.1f MB/s (process start included)\n", ns / 1e9, theirs
    printf "sha256 ek/openssl throughput %.2f\n", ek / theirs
}'
