#!/usr/bin/env bash
# The manual page renders with man and mandoc without a warning, names the
# version, and has the sections a reader looks for.
#
#   check_manpage.sh MANPAGE VERSION
. "$(dirname "$0")/lib.sh"

page=$1 version=$2
require man:man-db mandoc:mandoc
grep -q "^\\.TH ANSWER 1 [0-9-]* \"answer $version\"" "$page" ||
    fail "the .TH line of $page does not name version $version"

# groff's warnings, all of them (man --warnings), must be silent.
# MAN_DISABLE_SECCOMP: man-db runs its formatters under a seccomp filter of
# its own, which refuses what libfaketime calls, so the page would not
# render in a build under faketime (as reprotest's time variation runs it).
MAN_DISABLE_SECCOMP=1 MANPAGER=cat MANWIDTH=80 LC_ALL=C.UTF-8 \
    man --warnings -l "$page" >"$tmp/out" 2>"$tmp/err" ||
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
