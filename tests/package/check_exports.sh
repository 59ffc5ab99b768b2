#!/usr/bin/env bash
# Checks that every function (and variable) an installed header declares is
# exported by the library that ships its code, and that the libraries export
# nothing else:
#   ek/ek_stream_zstd.h  by the zstd module object (ek_stream_zstd.o)
#   ek/ek_stream_isal.h, ek/ek_gzindex_isal.h, ek/ek_pgz_isal.h  by
#                        libek_isal.so (where it was built)
#   ek/ek_pgz_libdeflate.h  by libek_libdeflate.so (where it was built)
#   every other header   by libek.so
# The declared functions come from the compiler (gcc -aux-info over each header
# compiled as C), not from a marker in the text, so a declaration that lacks
# the export mark fails the check; a new header is picked up by being there.
#   check_exports.sh GCC INCLUDE_DIR LIBEK_SO [LIBEK_ISAL_SO] [ZSTD_OBJECT]
#                    [LIBEK_LIBDEFLATE_SO]
# Files given as "" are skipped.
set -euo pipefail
gcc=$1 include=$2 libek=$3 libisal=${4:-} zstd_object=${5:-} libdeflate=${6:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Declarations (not inline definitions) made in the installed headers, as
# "header name" lines; the compiler reads them, so an unmarked one counts too.
: >"$work/declared"
while IFS= read -r header; do
  # The ISA-L reader's header needs ISA-L's, which only its builds have.
  [ -z "$libisal" ] && [ "${header##*/}" = ek_stream_isal.h ] && continue
  echo "#include \"${header#"$include"/}\"" >"$work/one.c"
  "$gcc" -std=c11 -I"$include" -fsyntax-only -aux-info "$work/one.aux" "$work/one.c" ||
    fail "${header#"$include"/} does not compile as C on its own"
  # /* DIR/ek/ek_os.h:42:NC */ extern DIR *ek_os_open_dir (const char *);
  sed -nE "s|^/\\* $include/([^:]+):[0-9]+:N[CF] \\*/ extern .*[^a-zA-Z0-9_]([a-zA-Z_][a-zA-Z0-9_]*) \\(.*|\\1 \\2|p" \
    "$work/one.aux" >>"$work/declared"
  # Variables (the stream tables): extern declarations without a parameter
  # list, read from the preprocessed header.
  "$gcc" -std=c11 -I"$include" -E "$work/one.c" |
    awk -v dir="$include/" '
      /^# [0-9]+ "/ { file = $3; gsub(/"/, "", file); next }
      index(file, dir) == 1 {
        line = $0
        gsub(/__attribute__ *\(\([^)]*\)\)\)?/, "", line)
        if (line ~ /^extern [^(]*[a-zA-Z_][a-zA-Z0-9_]* *(\[[^]]*\])? *;/) {
          sub(/ *(\[[^]]*\])? *;.*$/, "", line)
          n = split(line, words, /[^a-zA-Z0-9_]+/)
          print substr(file, length(dir) + 1), words[n]
        }
      }' >>"$work/declared"
done < <(find "$include" -name '*.h' | sort)
sort -u -o "$work/declared" "$work/declared"
[ -s "$work/declared" ] || fail "no function declarations found under $include"

# compare WHAT FILE DECLARED_LIST NM_ARGS...: the functions and variables FILE
# defines and exports equal the list.
status=0
compare() {
  local what=$1 file=$2 list=$3
  shift 3
  nm "$@" "$file" | awk '$2 ~ /^[TWDBR]$/ {print $3}' | sort -u >"$work/exported"
  if ! diff -u --label "declared for $what" --label "exported by $what" "$list" "$work/exported"; then
    echo "FAIL: $file: exports differ from the declarations (- declared only, + exported only)" >&2
    status=1
  else
    echo "$what: $(wc -l <"$list") functions and variables declared, all exported, nothing else"
  fi
}
awk '$1 != "ek/ek_stream_zstd.h" && $1 != "ek/ek_stream_isal.h" && $1 != "ek/ek_gzindex_isal.h" &&
  $1 != "ek/ek_pgz_isal.h" && $1 != "ek/ek_pgz_libdeflate.h" { print $2 }' "$work/declared" |
  sort -u >"$work/ek"
compare "$(basename "$libek")" "$libek" "$work/ek" -D --defined-only
if [ -n "$libisal" ]; then
  awk '$1 == "ek/ek_stream_isal.h" || $1 == "ek/ek_gzindex_isal.h" || $1 == "ek/ek_pgz_isal.h" {
    print $2 }' "$work/declared" | sort -u >"$work/isal"
  compare "$(basename "$libisal")" "$libisal" "$work/isal" -D --defined-only
fi
if [ -n "$libdeflate" ]; then
  awk '$1 == "ek/ek_pgz_libdeflate.h" {print $2}' "$work/declared" | sort -u >"$work/libdeflate"
  compare "$(basename "$libdeflate")" "$libdeflate" "$work/libdeflate" -D --defined-only
fi
if [ -n "$zstd_object" ]; then
  awk '$1 == "ek/ek_stream_zstd.h" {print $2}' "$work/declared" | sort -u >"$work/zstd"
  compare "$(basename "$zstd_object")" "$zstd_object" "$work/zstd" --defined-only -g
fi
exit $status
