#!/usr/bin/env bash
# lld linked the binary, and every function of the libraries that start-up
# runs lies in the ordered head of .text: the part that ORDER's functions
# span, from the start of .text to the end of the last of them the binary
# defines. A run, traced one instruction at a time (trace.c), names the
# functions that start-up runs (functions.sh).
# The program's own functions, those its OBJECTS define (main and what the
# compiler made of the headers it includes, which the optimisation level
# decides), are not the list's to order. With --linker-only, for a build the
# list does not claim, only the linker is checked, and WHY is printed.
#
#   check_layout.sh BINARY ORDER TRACER OBJECT...
#   check_layout.sh BINARY --linker-only WHY
. "$(dirname "$0")/../tests/lib.sh"
. "$(dirname "$0")/functions.sh"

binary=$1 order=${2:-} trace=${3:-}
objects=("${@:4}")
require "$readelf:binutils" "$nm:binutils"
"$readelf" -p .comment "$binary" 2>/dev/null | grep -q 'Linker: .*LLD' ||
    fail "$binary was not linked by lld (no 'Linker: LLD' in .comment)"
echo "ok: $binary was linked by lld"
if [ "$order" = --linker-only ]; then
    echo "not checked: where start-up's functions lie: $3"
    exit 0
fi
[ -f "$order" ] || fail "$order is missing"
# .text's address and size, in decimal.
read -r text_start text_size < <("$readelf" -SW "$binary" |
    awk '$2 == ".text" { print $4, $6 } $3 == ".text" { print $5, $7 }')
[ -n "$text_start" ] || fail "$binary has no .text"
text_end=$((16#$text_start + 16#$text_size))
text_start=$((16#$text_start))
NM=$nm functions_of "$binary" >"$tmp/functions"
functions_ran "$trace" "$binary" "$tmp/functions" >"$tmp/ran.all" ||
    fail "$trace could not trace $binary"
[ -s "$tmp/ran.all" ] || fail "the trace of $binary names no function"
[ "${#objects[@]}" -gt 0 ] || fail "no object files of the program given"
"$nm" --defined-only "${objects[@]}" | awk 'NF == 3 { print $3 }' | sort -u >"$tmp/own"
grep -vxF -f "$tmp/own" "$tmp/ran.all" >"$tmp/ran" || true

grep -v '^#' "$order" | awk -v start="$text_start" -v end="$text_end" '
    FNR == NR { listed[$1] = 1; next }
    { at[$4] = $1 + 0; size[$4] = $2 + 0 }
    ($4 in listed) && $1 + 0 >= start && $1 + 0 < end {
        if (!first || $1 + 0 < first) { first = $1 + 0; opener = $4 }
        if ($1 + $2 > head) head = $1 + $2
    }
    END { printf "%d %d %s\n", head - start, first - start, opener }
' - "$tmp/functions" >"$tmp/head"
read -r head opens opener <"$tmp/head"
[ "$head" -gt 0 ] || fail "$binary defines none of the functions in $order within .text"
[ "$opens" = 0 ] || fail "$opener, the first of $order's functions, is $opens bytes into .text"
awk -v start="$text_start" -v end="$text_end" -v head="$head" '
    FNR == NR { at[$4] = $1 + 0; next }
    ($1 in at) && at[$1] >= start && at[$1] < end && at[$1] - start >= head {
        printf "%s, at %d bytes into .text\n", $1, at[$1] - start
    }
' "$tmp/functions" "$tmp/ran" >"$tmp/outside"
ran=$(grep -c . "$tmp/ran") own=$(($(grep -c . "$tmp/ran.all") - ran))
if [ -s "$tmp/outside" ]; then
    cat "$tmp/outside" >&2
    fail "$(grep -c . "$tmp/outside") of the $ran library functions start-up runs lie outside the" \
        "$head-byte ordered head of .text: $order does not fit this toolchain" \
        "(make it again with bash layout/order-symbols --every-suite)"
fi
echo "ok: all $ran functions of the libraries that start-up runs (and $own of the program's" \
    "own) lie in the first $head bytes of the $((16#$text_size))-byte .text, from $opener"
