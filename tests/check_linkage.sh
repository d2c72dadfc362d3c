#!/usr/bin/env bash
# The binary is a position-independent executable, linked statically (no
# program interpreter) or dynamically (one, and the C library's libc.so.6
# among what it needs) as the build asked. The gates hold the Debian
# package's binaries to "dynamic" with it too.
#
#   check_linkage.sh BINARY static|dynamic
. "$(dirname "$0")/lib.sh"

binary=$1 want=$2
require "$readelf:binutils"
"$readelf" -lh "$binary" >"$tmp/elf" || fail "readelf cannot read $binary"
grep -Eq 'Type: +DYN' "$tmp/elf" || fail "$binary is not position-independent (no ASLR)"
if grep -q 'INTERP' "$tmp/elf"; then
    [ "$want" = dynamic ] || fail "$binary was meant to be static but has a program interpreter"
    "$readelf" -dW "$binary" | grep -q 'NEEDED.*\[libc\.so\.6\]' ||
        fail "$binary has a program interpreter but does not need libc.so.6"
else
    [ "$want" = static ] || fail "$binary was meant to be dynamic but has no program interpreter"
fi
echo "ok: $binary is a $want position-independent executable"
