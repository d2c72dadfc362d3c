#!/usr/bin/env bash
# The binary is a position-independent executable, linked statically or
# dynamically as the build asked.
#
#   check_linkage.sh BINARY static|dynamic
. "$(dirname "$0")/lib.sh"

binary=$1 want=$2
require "$readelf:binutils"
"$readelf" -lh "$binary" >"$tmp/elf" || fail "readelf cannot read $binary"
grep -Eq 'Type: +DYN' "$tmp/elf" || fail "$binary is not position-independent (no ASLR)"
if grep -q 'INTERP' "$tmp/elf"; then
    [ "$want" = dynamic ] || fail "$binary was meant to be static but has a program interpreter"
else
    [ "$want" = static ] || fail "$binary was meant to be dynamic but has no program interpreter"
fi
echo "ok: $binary is a $want position-independent executable"
