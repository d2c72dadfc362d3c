#!/usr/bin/env bash
# Installation and packaging checks, run by CTest:
#
#   install_test.sh install BUILD_DIR SUITE           cmake --install into a DESTDIR
#   install_test.sh manpage MANPAGE VERSION           the manual page renders cleanly
#   install_test.sh package BUILD_DIR SUITE VERSION   the .deb and .tar.gz: built,
#                                                     listed, extracted and run
#
# SUITE is the black-box test program; each installed or unpacked answer is
# put through it. Exit status 77 is a skip for a missing tool, unless
# ANSWER_TESTS_NO_SKIP=1 makes that a failure.
set -euo pipefail

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

require() {
    local tool
    for tool in "$@"; do
        if ! command -v "$tool" >/dev/null; then
            [ "${ANSWER_TESTS_NO_SKIP:-}" = 1 ] && fail "missing prerequisite: $tool"
            echo "SKIP: $tool is not installed"
            exit 77
        fi
    done
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# check_binary PATH: the answer at PATH passes the black-box suite.
check_binary() {
    [ -x "$1" ] || fail "$1 is missing or not executable"
    ANSWER_BINARY=$1 "$suite" --gtest_brief=1 \
        --gtest_filter='*LineIsWritten*:*WriteFailure*' >"$tmp/suite.log" 2>&1 ||
        { cat "$tmp/suite.log" >&2; fail "$1 does not pass the suite"; }
    echo "ok: $1 passes the suite"
}

# check_mode PATH MODE: PATH exists with permission bits MODE.
check_mode() {
    local mode
    mode=$(stat -c %a "$1" 2>/dev/null) || fail "$1 was not installed"
    [ "$mode" = "$2" ] || fail "$1 has mode $mode, not $2"
}

mode=$1
shift
case $mode in
install)
    build=$1 suite=$2
    prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")

    # As configured, staged under a DESTDIR.
    DESTDIR=$tmp/default cmake --install "$build" >/dev/null
    check_binary "$tmp/default$prefix/bin/answer"

    # Into /usr, as a distribution would.
    DESTDIR=$tmp/usr cmake --install "$build" --prefix /usr >/dev/null
    root=$tmp/usr/usr
    check_mode "$root/bin/answer" 755
    check_mode "$root/share/man/man1/answer.1.gz" 644
    check_mode "$root/share/doc/answer/README.md" 644
    check_binary "$root/bin/answer"

    # man finds the installed page by name.
    require man
    found=$(MANPATH=$root/share/man man -w answer) || fail "man -w answer found nothing"
    [ "$found" = "$root/share/man/man1/answer.1.gz" ] || fail "man -w answer found $found"
    echo "ok: man answer finds $found"
    ;;
manpage)
    page=$1 version=$2
    require man mandoc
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
package)
    build=$1 suite=$2 version=$3
    require cpack dpkg-deb dpkg-shlibdeps readelf
    cpack --config "$build/CPackConfig.cmake" -B "$tmp/pkg" -G "DEB;TGZ" >"$tmp/cpack.log" 2>&1 ||
        { cat "$tmp/cpack.log" >&2; fail "cpack failed"; }

    deb=$tmp/pkg/answer_${version}_$(dpkg --print-architecture).deb
    [ -f "$deb" ] || fail "no $(basename "$deb"); cpack made: $(ls "$tmp/pkg")"

    dpkg-deb -c "$deb" >"$tmp/contents"
    grep -Eq '^-rwxr-xr-x root/root +[0-9]+ .* \./usr/bin/answer$' "$tmp/contents" ||
        { cat "$tmp/contents" >&2; fail "the .deb has no root-owned 0755 ./usr/bin/answer"; }
    grep -Eq '^-rw-r--r-- root/root +[0-9]+ .* \./usr/share/man/man1/answer\.1\.gz$' "$tmp/contents" ||
        { cat "$tmp/contents" >&2; fail "the .deb has no root-owned 0644 manual page"; }
    if grep -Ev '^[d-]r[w-][x-]r-[x-]r-[x-] root/root ' "$tmp/contents" >&2; then
        fail "the .deb holds entries above not owned by root or writable by others"
    fi
    echo "ok: the .deb holds the command and its manual page, owned by root"

    [ "$(dpkg-deb -f "$deb" Package)" = answer ] || fail "package name"
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version"
    [ "$(dpkg-deb -f "$deb" Section)" = utils ] || fail "package section"
    depends=$(dpkg-deb -f "$deb" Depends)
    dpkg-deb -x "$deb" "$tmp/deb"
    # A static executable needs nothing; a dynamic one needs at least libc6.
    if readelf -l "$tmp/deb/usr/bin/answer" | grep -q INTERP; then
        [[ $depends == *libc6* ]] || fail "a dynamic answer packaged without libc6 in Depends ($depends)"
    else
        [ -z "$depends" ] || fail "a static answer packaged with Depends: $depends"
    fi
    echo "ok: package fields, Depends: ${depends:-none}"
    check_binary "$tmp/deb/usr/bin/answer"

    tgz=$tmp/pkg/answer-$version-Linux.tar.gz
    [ -f "$tgz" ] || fail "no $(basename "$tgz"); cpack made: $(ls "$tmp/pkg")"
    mkdir "$tmp/tgz"
    tar -xzf "$tgz" -C "$tmp/tgz"
    check_binary "$tmp/tgz/answer-$version-Linux/bin/answer"
    ;;
*)
    fail "unknown mode $mode"
    ;;
esac
