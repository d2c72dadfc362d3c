#!/usr/bin/env bash
# lld linked the binary, and the code that start-up runs (ORDER's head) is
# laid out at the start of .text.
#
#   check_layout.sh BINARY [ORDER]
. "$(dirname "$0")/lib.sh"

binary=$1 order=${2:-}
require "$readelf:binutils" "$nm:binutils"
"$readelf" -p .comment "$binary" 2>/dev/null | grep -q 'Linker: .*LLD' ||
    fail "$binary was not linked by lld (no 'Linker: LLD' in .comment)"
echo "ok: $binary was linked by lld"
[ -n "$order" ] || exit 0
[ -f "$order" ] || fail "$order is missing"
# .text's address and size, and the address of each function in it.
read -r text_start text_size < <("$readelf" -SW "$binary" |
    awk '$2 == ".text" { print $4, $6 } $3 == ".text" { print $5, $7 }')
[ -n "$text_start" ] || fail "$binary has no .text"
"$nm" --defined-only "$binary" | awk '$2 ~ /^[Tt]$/ { print $3, $1 }' |
    sort -u -k1,1 >"$tmp/functions"
# The first 20 listed names that the binary defines, with their addresses.
grep -v '^#' "$order" |
    awk 'FNR == NR { at[$1] = $2; next } ($1 in at) && found++ < 20 { print $1, at[$1] }' \
        "$tmp/functions" - >"$tmp/head"
[ "$(wc -l <"$tmp/head")" = 20 ] || fail "$binary defines fewer than 20 of the names in $order"
# The first one opens .text, and all of them lie in its first 64 KiB.
read -r first address <"$tmp/head"
[ $((16#$address)) = $((16#$text_start)) ] ||
    fail "$first, first in $order, is at 0x$address, not at the start of .text (0x$text_start)"
while read -r name address; do
    [ $((16#$address - 16#$text_start)) -lt 65536 ] ||
        fail "$name is $((16#$address - 16#$text_start)) bytes into .text, not in the first 64 KiB"
done <"$tmp/head"
echo "ok: the first 20 functions of $order open the $((16#$text_size))-byte .text, from $first"
