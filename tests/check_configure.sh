#!/usr/bin/env bash
# The link options do what they say or stop the configure saying why.
#
#   check_configure.sh CMAKE CXX SOURCE_DIR
. "$(dirname "$0")/lib.sh"

cmake=$1 cxx=$2 source=$3
# configure NAME EXPECTED-STATUS OPTION...: configures SOURCE into a
# scratch directory; the output goes to $tmp/NAME.log.
configure() {
    local name=$1 expected=$2 status=0
    shift 2
    "$cmake" -S "$source" -B "$tmp/$name" -DCMAKE_CXX_COMPILER="$cxx" -DBUILD_TESTING=OFF \
        "$@" >"$tmp/$name.log" 2>&1 || status=$?
    if { [ "$expected" = 0 ] && [ "$status" != 0 ]; } || { [ "$expected" != 0 ] && [ "$status" = 0 ]; }; then
        cat "$tmp/$name.log" >&2
        fail "configuring with $* exited with $status"
    fi
}
# says NAME TEXT: the configure's output says TEXT.
says() {
    # CMake wraps its messages; compare with the lines joined.
    tr -s ' \n' '  ' <"$tmp/$1.log" | grep -qF -- "$2" ||
        { cat "$tmp/$1.log" >&2; fail "the configure did not say: $2"; }
}

# lld cannot link: the configure stops, and names the package when lld is
# missing, or says that the installed lld cannot link for this target.
configure no-lld 1 -DANSWER_CAN_LINK_WITH_LLD=0
if command -v ld.lld >/dev/null; then
    says no-lld "although lld is installed"
    echo "ok: when lld cannot link, the configure stops and says that lld is installed but cannot link"
else
    says no-lld "Install Debian's lld package"
    echo "ok: without lld the configure stops and names the lld package"
fi

# An ordering file that is not there.
configure no-order 1 -DANSWER_SYMBOL_ORDER="$tmp/missing.order"
says no-order "ANSWER_SYMBOL_ORDER names $tmp/missing.order, which does not exist"
echo "ok: a missing ordering file stops the configure"

# Turned off, the static link is GNU ld's, as it was, and says so.
configure gnu-ld 0 -DANSWER_LLD=OFF
says gnu-ld "the symbol ordering is not used"
says gnu-ld "linking statically: static-pie, linked by GNU ld"
# The link command the build will run (the Makefile generator writes it).
link=$tmp/gnu-ld/CMakeFiles/answer.dir/link.txt
[ -f "$link" ] || fail "the configure wrote no $link"
if grep -q -- '-fuse-ld=lld' "$link"; then fail "ANSWER_LLD=OFF still links with lld: $(cat "$link")"; fi
echo "ok: ANSWER_LLD=OFF links with the default linker"