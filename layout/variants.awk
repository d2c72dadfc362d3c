# A symbol ordering from the functions a run reached: each of them, in run
# order, then, after them all, the other variants of the string functions
# among them (the C library picks one of __strlen_avx2, __strlen_evex, ...
# at start-up by what the CPU can do, and another machine picks another),
# so that they do not spread out what runs here.
#
#   awk -f layout/variants.awk FUNCTIONS RAN
#
# FUNCTIONS: as for ran.awk; RAN: its output.
FNR == NR {
    type[$4] = $3
    names[++count] = $4
    # A resolver (strlen_ifunc, __new_memcpy_ifunc) names a function whose
    # variants are __strlen_avx2, __strlen_evex and so on.
    if ($4 ~ /_ifunc$/) {
        base = $4
        sub(/_ifunc$/, "", base)
        sub(/^__(libc_|new_)?/, "", base)
        variants["__" base "_"] = 1
    }
    next
}
{
    emit($1)
    ran[++runs] = $1
}
END {
    for (r = 1; r <= runs; r++)
        for (prefix in variants) {
            if (index(ran[r], prefix) != 1) continue
            for (k = 1; k <= count; k++)
                if (index(names[k], prefix) == 1 && type[names[k]] ~ /^[Tt]$/)
                    emit(names[k])
        }
}
function emit(symbol) {
    if (!(symbol in done)) {
        done[symbol] = 1
        print symbol
    }
}
