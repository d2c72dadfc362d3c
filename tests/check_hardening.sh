#!/usr/bin/env bash
# With ANSWER_HARDEN on, the compiler was given the hardening flags for the
# program's source, and the binary has what the linker must give it; a
# static build that packs relocations has them packed.
#
#   check_hardening.sh BINARY COMPILE_COMMANDS SOURCE HARDEN OPTIMISED PACKED
#
# HARDEN, OPTIMISED (the build type optimises) and PACKED (the link packs
# relative relocations) are CMake booleans. The flags are read from what the
# compiler was given (compile_commands.json), not from the binary: whether
# main needs a canary depends on its locals, and a static binary carries the
# C library's stack protector whatever the program was built with.
. "$(dirname "$0")/lib.sh"

binary=$1 commands=$2 source=$3 harden=$4 optimised=$5 packed=$6
target_tools
require "$readelf:binutils"

"$readelf" -dW "$binary" >"$tmp/dynamic" || fail "readelf cannot read $binary"
if is_on "$harden"; then
    [ -f "$commands" ] || fail "$commands is missing"
    # The command that compiled SOURCE, on one line.
    awk -v file="\"file\": \"$source\"" '
        /"command":/ { command = $0 }
        index($0, file) { print command; exit }' "$commands" >"$tmp/command"
    [ -s "$tmp/command" ] || fail "$commands has no command for $source"
    flags=(-fstack-protector-strong -fstack-clash-protection)
    if is_on "$optimised"; then flags+=(-D_FORTIFY_SOURCE=); fi
    for flag in "${flags[@]}"; do
        grep -qF -- " $flag" "$tmp/command" ||
            { cat "$tmp/command" >&2; fail "$source was compiled without $flag"; }
    done
    echo "ok: $(basename "$source") was compiled with ${flags[*]}"
    grep -Eq '\(FLAGS\) +.*BIND_NOW|\(FLAGS_1\) +.*NOW' "$tmp/dynamic" ||
        fail "$binary does not bind now (no BIND_NOW): -z now did not reach the link"
    "$readelf" -lW "$binary" | grep -q GNU_RELRO || fail "$binary has no GNU_RELRO segment"
    echo "ok: $binary has full RELRO (GNU_RELRO and BIND_NOW)"
fi
if is_on "$packed"; then
    grep -q '(RELR)' "$tmp/dynamic" ||
        fail "$binary has no DT_RELR: its relative relocations are not packed"
    echo "ok: $binary has packed relative relocations (DT_RELR)"
fi
