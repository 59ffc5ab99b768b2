#!/bin/sh
# Runs a program with glibc's iconv modules hidden: an empty directory is
# mounted over GCONV_DIR in a private mount namespace, so nothing outside the
# command sees the change.
#   without_iconv_modules.sh GCONV_DIR COMMAND [ARG...]
# Exits with the command's status, or 77 (reported by ctest as skipped, not
# passed) when this machine allows no mount namespace (it needs root).
set -eu
gconv=$1
shift
if [ ! -d "$gconv" ]; then
    # No modules to hide.
    exec "$@"
fi
if ! unshare --mount true 2>/dev/null; then
    echo "no mount namespace here (needs root): the iconv modules cannot be hidden"
    exit 77
fi
empty=$(mktemp -d)
trap 'rmdir "$empty"' EXIT
unshare --mount sh -c 'mount --bind "$1" "$2" && shift 2 && exec "$@"' sh "$empty" "$gconv" "$@"
