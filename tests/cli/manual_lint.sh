#!/bin/sh
# Checks the manual page with every formatter's own checker that is
# installed (groff's warnings, mandoc's lint): any message fails the test.
# Exits 77 (skipped) when neither is installed.
page=$1
checked=no
messages=""
if command -v groff >/dev/null; then
    messages="$(groff -ww -z -man "$page" 2>&1)"
    checked=yes
fi
if command -v mandoc >/dev/null; then
    messages="$messages${messages:+
}$(mandoc -T lint "$page" 2>&1)"
    checked=yes
fi
if [ "$checked" = no ]; then
    echo "neither groff nor mandoc is installed"
    exit 77
fi
if [ -n "$messages" ]; then
    printf '%s\n' "$messages"
    exit 1
fi
