#!/usr/bin/env bash
# The link options do what they say or stop the configure saying why, for
# the links this build's target can get: STATIC is the target's default of
# ANSWER_STATIC (a CMake boolean), by the table in cmake/AnswerArch.cmake.
#
#   check_configure.sh CMAKE CXX SOURCE_DIR STATIC
. "$(dirname "$0")/lib.sh"

cmake=$1 cxx=$2 source=$3 static=$4
# configure NAME EXPECTED-STATUS OPTION...: configures SOURCE into a
# scratch directory; the output goes to $tmp/NAME.log.
configure() {
    local name=$1 expected=$2 status=0
    shift 2
    "$cmake" -S "$source" -B "$tmp/$name" -DCMAKE_CXX_COMPILER="$cxx" -DBUILD_TESTING=OFF \
        "$@" >"$tmp/$name.log" 2>&1 || status=$?
    if { [ "$expected" = 0 ] && [ "$status" != 0 ]; } ||
        { [ "$expected" != 0 ] && [ "$status" = 0 ]; }; then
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

# A first configure with no compiler that works leaves a cache CMake would
# keep its empty flags from: the next configure, with one, refuses it and
# names --fresh, which then configures.
# (A dynamic link, which needs nothing beyond the compiler.)
configure poisoned 1 -DCMAKE_CXX_COMPILER="$tmp/no-such-c++" -DCMAKE_BUILD_TYPE=Release \
    -DANSWER_STATIC=OFF
configure poisoned 1
says poisoned "add --fresh to the cmake command"
configure poisoned 0 --fresh -DCMAKE_BUILD_TYPE=Release -DANSWER_STATIC=OFF
grep -q '^CMAKE_CXX_FLAGS_RELEASE:STRING=.*-O' "$tmp/poisoned/CMakeCache.txt" ||
    fail "configured afresh, the release flags do not optimise"
echo "ok: the cache of a configure without a compiler is refused, naming --fresh, which mends it"

# In a preset's build directory the refusal names that preset's command.
# The tree is the source's top-level entries, linked, not copied: nothing
# in it is read but what the configure reads, so a build writing beside it
# (Debian's obj-*, another run's build/) cannot meet it; build/ is its own.
tree=$tmp/tree
mkdir "$tree"
for entry in "$source"/* "$source"/.[!.]*; do
    if [ -e "$entry" ] && [ "${entry##*/}" != build ]; then
        ln -s "$entry" "$tree/"
    fi
done
for attempt in "$tmp/no-such-c++" "$cxx"; do
    if "$cmake" -S "$tree" -B "$tree/build/clang" -DCMAKE_CXX_COMPILER="$attempt" \
        -DBUILD_TESTING=OFF >"$tmp/preset.log" 2>&1; then
        fail "configuring a poisoned build/clang with $attempt succeeded"
    fi
done
says preset "(cmake --preset clang --fresh)"
echo "ok: in a preset's build directory the refusal names that preset"

if is_on "$static"; then
    # The default link is static-pie, by the toolchain's own linker.
    configure static 0
    says static "linking statically: static-pie"
    link=$tmp/static/CMakeFiles/answer.dir/link.txt
    [ -f "$link" ] || fail "the configure wrote no $link"
    grep -q -- '-static-pie' "$link" ||
        fail "the default build does not link static-pie: $(cat "$link")"
    # Without dropping the sections nothing uses, the file is about 1.4
    # times as large and slower to read from disk.
    grep -q -- '--gc-sections' "$link" ||
        fail "the default build keeps unused sections (no --gc-sections): $(cat "$link")"
    grep -q -- '-ffunction-sections' "$tmp/static/CMakeFiles/answer.dir/flags.make" ||
        fail "the default build compiles without -ffunction-sections, which --gc-sections needs"
    echo "ok: the default build links static-pie and drops unused sections"
fi

configure dynamic 0 -DANSWER_STATIC=OFF
if is_on "$static"; then
    says dynamic "answer: linking dynamically (ANSWER_STATIC is OFF, as the caller set it)"
else
    says dynamic "answer: linking dynamically (ANSWER_STATIC is OFF, this target's default)"
fi
link=$tmp/dynamic/CMakeFiles/answer.dir/link.txt
[ -f "$link" ] || fail "the configure wrote no $link"
if grep -q -- '-static-pie' "$link"; then
    fail "ANSWER_STATIC=OFF still links static-pie: $(cat "$link")"
fi
echo "ok: ANSWER_STATIC=OFF links dynamically"

# With no build type given, the build is Release and the configure says so;
# a type given, even one CMake does not know (Debian's None), is kept.
build_type() { sed -n 's/^CMAKE_BUILD_TYPE:STRING=//p' "$tmp/$1/CMakeCache.txt"; }
[ "$(build_type dynamic)" = Release ] ||
    fail "with no build type given, the build type is '$(build_type dynamic)', not Release"
says dynamic "answer: no build type given (CMAKE_BUILD_TYPE): building Release"
configure none 0 -DANSWER_STATIC=OFF -DCMAKE_BUILD_TYPE=None
[ "$(build_type none)" = None ] || fail "the build type None became '$(build_type none)'"
echo "ok: with no build type given the build is Release; one given is kept"

# Without GoogleTest, a configure with the tests names the package.
configure no-gtest 1 -DBUILD_TESTING=ON -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DANSWER_STATIC=OFF
says no-gtest "install Debian's libgtest-dev package"
echo "ok: without GoogleTest the configure stops and names libgtest-dev"

# An optimised build fortifies the C library's calls, whatever the build
# being tested is; the flags the Makefile generator writes say what the
# compiler gets.
configure release 0 -DCMAKE_BUILD_TYPE=Release -DANSWER_STATIC=OFF
flags=$tmp/release/CMakeFiles/answer.dir/flags.make
[ -f "$flags" ] || fail "the configure wrote no $flags"
grep -q -- '-D_FORTIFY_SOURCE=[1-9]' "$flags" ||
    fail "a Release build compiles without _FORTIFY_SOURCE: $(grep '^CXX_' "$flags")"
echo "ok: a Release build compiles with _FORTIFY_SOURCE"

rcrt1=$("$cxx" -print-file-name=rcrt1.o)
if [ "${rcrt1#/}" = "$rcrt1" ]; then
    # No static-pie start-up: asked for, static-pie is refused by name.
    configure no-rcrt1 1 -DANSWER_STATIC=ON
    says no-rcrt1 "has no static-pie start-up (rcrt1.o)"
    echo "ok: ANSWER_STATIC=ON without rcrt1.o stops the configure, naming it"
fi
