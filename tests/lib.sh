# shellcheck shell=bash
# Helpers for the checks under tests/ that CTest runs from outside the
# program, as a user or a distribution would. Source it: it sets strict
# mode, makes a scratch directory $tmp that is removed at exit, and defines
# functions. A missing tool fails the check and names its Debian package.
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

# check_binary SUITE PATH: the answer at PATH passes the whole black-box
# suite SUITE. ANSWER_SUITE_FILTER, when set, is a gtest filter that the
# build leaves some rows out with (a sanitizer build cannot starve the heap).
check_binary() {
    [ -x "$2" ] || fail "$2 is missing or not executable"
    ANSWER_BINARY=$2 "$1" --gtest_brief=1 --gtest_filter="${ANSWER_SUITE_FILTER:-*}" \
        >"$tmp/suite.log" 2>&1 ||
        { cat "$tmp/suite.log" >&2; fail "$2 does not pass the suite"; }
    echo "ok: $2 passes the suite"
}

# check_mode PATH MODE: PATH exists with permission bits MODE.
check_mode() {
    local mode
    mode=$(stat -c %a "$1" 2>/dev/null) || fail "$1 was not installed"
    [ "$mode" = "$2" ] || fail "$1 has mode $mode, not $2"
}

# The files every installation holds, relative to its prefix.
# shellcheck disable=SC2034 # used by the scripts that source this file
installed=(bin/answer share/man/man1/answer.1 share/doc/answer/README.md
    share/doc/answer/LICENSE share/doc/answer/changelog)

# The target's binutils, as CMake found them (a cross build's are prefixed
# with the target triplet); the build machine's otherwise.
# shellcheck disable=SC2034 # used by the scripts that source this file
readelf=${READELF:-readelf} nm=${NM:-nm}

# target_tools: fails unless the build passed its READELF and NM, for the
# checks that CTest alone runs: the build machine's would misread a cross
# build's binary.
target_tools() {
    if [ -z "${READELF:-}" ] || [ -z "${NM:-}" ]; then
        fail "READELF and NM are not set: the build passes the target's binutils to this check"
    fi
}

# is_on VALUE: VALUE is a true CMake boolean.
is_on() { case ${1^^} in 1 | ON | YES | TRUE | Y) return 0 ;; *) return 1 ;; esac; }
