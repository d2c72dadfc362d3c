# The functions a traced run reached, each once, in the order it first
# reached them.
#
#   awk -f layout/ran.awk FUNCTIONS OFFSETS
#
# FUNCTIONS: the binary's functions sorted by address, one per line as
# "address size type name" in decimal (nm --defined-only --radix=d -S -n,
# a symbol of no stated size given size 0). OFFSETS: trace.c's
# output, one executed offset a line, in run order.
FNR == NR {
    start = $1 + 0
    # One name per address, the one most likely to be unique and to belong
    # to the code there: one with a size (the markers that the linker
    # defines, such as __preinit_array_end, have none), and a global one (a
    # local name may be repeated in many objects).
    rank = ($2 > 0) * 2 + ($3 !~ /^t$/)
    if (n > 0 && start == first[n]) {
        if (rank > best[n]) { name[n] = $4; best[n] = rank }
        if (last[n] < start + $2) last[n] = start + $2
    } else {
        # Start-up files (crtbeginS.o) hold functions of no stated size:
        # such a function runs up to the next symbol.
        if (n > 0 && last[n] == first[n]) last[n] = start
        n++
        first[n] = start; last[n] = start + $2; name[n] = $4; best[n] = rank
    }
    next
}
{
    # The function that holds this offset: a binary search.
    offset = $1 + 0
    lo = 1; hi = n
    while (lo < hi) {
        mid = int((lo + hi + 1) / 2)
        if (first[mid] <= offset) lo = mid; else hi = mid - 1
    }
    if (n == 0 || first[lo] > offset || offset >= last[lo] || (name[lo] in done)) next
    done[name[lo]] = 1
    print name[lo]
}
