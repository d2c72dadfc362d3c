#!/usr/bin/env bash
# Checks run by CTest from outside the program, as a user or a distribution
# would make them:
#
#   install_test.sh install CMAKE BUILD_DIR SUITE        cmake --install into a DESTDIR
#   install_test.sh manpage MANPAGE VERSION              the manual page renders cleanly
#   install_test.sh linkage BINARY static|dynamic        the binary is linked as asked
#   install_test.sh layout BINARY [ORDER]                lld linked it, and the code start-up
#                                                        runs first (ORDER's head) is laid
#                                                        out at the start of .text
#   install_test.sh configure CMAKE CXX SOURCE_DIR       the link options do what they say or
#                                                        stop the configure saying why
#   install_test.sh changelog CHANGELOG VERSION          the changelog's top entry is VERSION
#   install_test.sh locale DIR                           compiles de_DE.UTF-8, which has a
#                                                        decimal comma, into DIR
#   install_test.sh tarball CPACK BUILD_DIR SUITE VERSION
#                                                        the .tar.gz: reproducible, complete,
#                                                        unpacked and run
#
# SUITE is the black-box test program; each installed or unpacked answer is
# put through it. A missing tool fails the check and names its Debian package.
set -euo pipefail

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# require TOOL:PACKAGE...
require() {
    local pair
    for pair in "$@"; do
        command -v "${pair%%:*}" >/dev/null ||
            fail "missing prerequisite: ${pair%%:*} (install Debian's ${pair#*:} package)"
    done
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# check_binary PATH: the answer at PATH passes the whole black-box suite.
# ANSWER_SUITE_FILTER, when set, is a gtest filter that the build leaves
# some rows out with (a sanitizer build cannot starve the heap).
check_binary() {
    [ -x "$1" ] || fail "$1 is missing or not executable"
    ANSWER_BINARY=$1 "$suite" --gtest_brief=1 --gtest_filter="${ANSWER_SUITE_FILTER:-*}" \
        >"$tmp/suite.log" 2>&1 ||
        { cat "$tmp/suite.log" >&2; fail "$1 does not pass the suite"; }
    echo "ok: $1 passes the suite"
}

# check_mode PATH MODE: PATH exists with permission bits MODE.
check_mode() {
    local mode
    mode=$(stat -c %a "$1" 2>/dev/null) || fail "$1 was not installed"
    [ "$mode" = "$2" ] || fail "$1 has mode $mode, not $2"
}

# The files every installation holds, relative to its prefix.
installed=(bin/answer share/man/man1/answer.1 share/doc/answer/README.md
    share/doc/answer/LICENSE share/doc/answer/changelog)

mode=$1
shift
case $mode in
install)
    cmake=$1 build=$2 suite=$3
    prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")

    # As configured, staged under a DESTDIR.
    DESTDIR=$tmp/default "$cmake" --install "$build" >/dev/null
    check_binary "$tmp/default$prefix/bin/answer"

    # Into /usr, as a distribution would.
    DESTDIR=$tmp/usr "$cmake" --install "$build" --prefix /usr >/dev/null
    root=$tmp/usr/usr
    check_mode "$root/bin/answer" 755
    for file in "${installed[@]:1}"; do
        check_mode "$root/$file" 644
    done
    check_binary "$root/bin/answer"

    # man finds the installed page by name.
    require man:man-db
    found=$(MANPATH=$root/share/man man -w answer) || fail "man -w answer found nothing"
    [ "$found" = "$root/share/man/man1/answer.1" ] || fail "man -w answer found $found"
    echo "ok: man answer finds $found"
    ;;
manpage)
    page=$1 version=$2
    require man:man-db mandoc:mandoc
    grep -q "^\\.TH ANSWER 1 [0-9-]* \"answer $version\"" "$page" ||
        fail "the .TH line of $page does not name version $version"

    # groff's warnings, all of them (man --warnings), must be silent.
    MANPAGER=cat MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$page" >"$tmp/out" 2>"$tmp/err" ||
        fail "man could not render $page"
    [ -s "$tmp/out" ] || fail "man rendered $page as nothing"
    [ ! -s "$tmp/err" ] || { cat "$tmp/err" >&2; fail "man warns about $page"; }
    for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" EXAMPLES "SEE ALSO"; do
        grep -q "^$section\$" "$tmp/out" || fail "$page has no $section section"
    done
    echo "ok: man --warnings is silent"

    mandoc -Tlint "$page" >"$tmp/lint" 2>&1 || { cat "$tmp/lint" >&2; fail "mandoc -Tlint complains"; }
    [ ! -s "$tmp/lint" ] || { cat "$tmp/lint" >&2; fail "mandoc -Tlint complains"; }
    echo "ok: mandoc -Tlint is clean"
    ;;
linkage)
    binary=$1 want=$2
    require readelf:binutils
    readelf -lh "$binary" >"$tmp/elf" || fail "readelf cannot read $binary"
    grep -Eq 'Type: +DYN' "$tmp/elf" || fail "$binary is not position-independent (no ASLR)"
    if grep -q 'INTERP' "$tmp/elf"; then
        [ "$want" = dynamic ] || fail "$binary was meant to be static but has a program interpreter"
    else
        [ "$want" = static ] || fail "$binary was meant to be dynamic but has no program interpreter"
    fi
    echo "ok: $binary is a $want position-independent executable"
    ;;

layout)
    binary=$1 order=${2:-}
    require readelf:binutils nm:binutils
    readelf -p .comment "$binary" 2>/dev/null | grep -q 'Linker: .*LLD' ||
        fail "$binary was not linked by lld (no 'Linker: LLD' in .comment)"
    echo "ok: $binary was linked by lld"
    [ -n "$order" ] || exit 0
    [ -f "$order" ] || fail "$order is missing"
    # .text's address and size, and the address of each function in it.
    read -r text_start text_size < <(readelf -SW "$binary" |
        awk '$2 == ".text" { print $4, $6 } $3 == ".text" { print $5, $7 }')
    [ -n "$text_start" ] || fail "$binary has no .text"
    nm --defined-only "$binary" | awk '$2 ~ /^[Tt]$/ { print $3, $1 }' | sort -u -k1,1 >"$tmp/functions"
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
    ;;

configure)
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

    # lld missing: the configure stops and names the package.
    configure no-lld 1 -DANSWER_CAN_LINK_WITH_LLD=0
    says no-lld "Install Debian's lld package"
    echo "ok: without lld the configure stops and names the lld package"

    # An ordering file that is not there.
    configure no-order 1 -DANSWER_SYMBOL_ORDER="$tmp/missing.order"
    says no-order "ANSWER_SYMBOL_ORDER names $tmp/missing.order, which does not exist"
    echo "ok: a missing ordering file stops the configure"

    # Turned off, the static link is GNU ld's, as it was, and says so.
    configure gnu-ld 0 -DANSWER_LLD=OFF
    says gnu-ld "the symbol ordering is not used"
    if grep -q -- '-fuse-ld=lld' "$tmp/gnu-ld.log"; then fail "ANSWER_LLD=OFF still links with lld"; fi
    echo "ok: ANSWER_LLD=OFF links with the default linker"
    ;;
changelog)
    changelog=$1 version=$2
    top=$(sed -n '1s/^answer (\([^)]*\)).*/\1/p' "$changelog")
    [ "$top" = "$version" ] ||
        fail "the top entry of $changelog is version '${top}', the project is $version"
    echo "ok: $changelog starts with $version"
    ;;
locale)
    dir=$1
    require localedef:libc-bin locale:libc-bin
    [ -e /usr/share/i18n/locales/de_DE ] ||
        fail "missing prerequisite: the de_DE locale source (install Debian's locales package)"
    rm -rf "$dir"
    mkdir -p "$dir"
    # localedef may warn and exit non-zero about the charmap; what counts is
    # that the locale it made loads and uses a comma.
    localedef -i de_DE -f UTF-8 "$dir/de_DE.UTF-8" >"$tmp/localedef.log" 2>&1 || true
    radix=$(LOCPATH=$dir LC_ALL=de_DE.UTF-8 locale -k decimal_point 2>&1) || true
    [ "$radix" = 'decimal_point=","' ] ||
        { cat "$tmp/localedef.log" >&2; fail "the compiled de_DE.UTF-8 locale gives $radix"; }
    echo "ok: $dir/de_DE.UTF-8 has a decimal comma"
    ;;
tarball)
    cpack=$1 build=$2 suite=$3 version=$4
    for run in 1 2; do
        "$cpack" --config "$build/CPackConfig.cmake" -B "$tmp/pkg$run" >"$tmp/cpack.log" 2>&1 ||
            { cat "$tmp/cpack.log" >&2; fail "cpack failed"; }
    done
    name=answer-$version-Linux.tar.gz
    [ -f "$tmp/pkg1/$name" ] || fail "no $name; cpack made: $(ls "$tmp/pkg1")"
    cmp -s "$tmp/pkg1/$name" "$tmp/pkg2/$name" || fail "two cpack runs gave different tarballs"
    echo "ok: two cpack runs give the same $name"

    tar -tvzf "$tmp/pkg1/$name" >"$tmp/contents"
    for file in "${installed[@]}"; do
        grep -q " answer-$version-Linux/$file\$" "$tmp/contents" ||
            { cat "$tmp/contents" >&2; fail "$name has no $file"; }
    done
    mkdir "$tmp/tgz"
    tar -xzf "$tmp/pkg1/$name" -C "$tmp/tgz"
    check_binary "$tmp/tgz/answer-$version-Linux/bin/answer"
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
