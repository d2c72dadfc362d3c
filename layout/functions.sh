# shellcheck shell=bash
# From a binary to the functions a run of it reaches: the one pipeline that
# build.layout (check_layout.sh), order-symbols and the benchmark's floor
# all use. Source it; NM names the binary's nm (a cross build's is
# prefixed), nm by default.

layout_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

# functions_of BINARY: the binary's functions sorted by address, one a line
# as "address size type name" in decimal; a symbol of no stated size gets
# size 0.
functions_of() {
    "${NM:-nm}" --defined-only --radix=d -S -n "$1" |
        awk 'NF == 3 { $4 = $3; $3 = $2; $2 = 0 } $3 ~ /^[TtWwi]$/'
}

# functions_ran TRACER BINARY FUNCTIONS: the functions of the table
# FUNCTIONS (functions_of's) that a run of BINARY, traced by TRACER (the
# program trace.c builds), reaches, each once, in the order it first
# reaches them. Fails when the trace fails.
functions_ran() {
    local offsets status=0
    offsets=$(mktemp)
    if "$1" "$2" >"$offsets"; then
        awk -f "$layout_dir/ran.awk" "$3" "$offsets" || status=$?
    else
        status=$?
    fi
    rm -f "$offsets"
    return "$status"
}
