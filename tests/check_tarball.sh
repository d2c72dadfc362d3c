#!/usr/bin/env bash
# The release tarball: two cpack runs, the second under umask 077, give the
# same bytes and leave no install record; it holds every installed file,
# owned by root; and its unpacked answer passes the suite.
#
#   check_tarball.sh CPACK BUILD_DIR SUITE VERSION
. "$(dirname "$0")/lib.sh"

cpack=$1 build=$2 suite=$3 version=$4
for run in 1 2; do
    # A umask must not reach the modes in the tarball.
    [ "$run" = 1 ] || umask 077
    "$cpack" --config "$build/CPackConfig.cmake" -B "$tmp/pkg$run" >"$tmp/cpack.log" 2>&1 ||
        { cat "$tmp/cpack.log" >&2; fail "cpack failed"; }
done
umask 022
name=answer-$version-Linux.tar.gz
[ -f "$tmp/pkg1/$name" ] || fail "no $name; cpack made: $(ls "$tmp/pkg1")"
cmp -s "$tmp/pkg1/$name" "$tmp/pkg2/$name" || fail "two cpack runs gave different tarballs"
echo "ok: two cpack runs, under umask 022 and 077, give the same $name"
# cpack's own install is staging: it leaves no record for uninstall.cmake.
if find "$build" -maxdepth 1 -name 'installed*_CPack_Packages_*' | grep .; then
    fail "cpack left a record of its staging install in $build"
fi

tar -tvzf "$tmp/pkg1/$name" >"$tmp/contents"
if awk '$2 != "0/0"' "$tmp/contents" | grep -q .; then
    cat "$tmp/contents" >&2
    fail "$name holds entries not owned by root (0/0)"
fi
for file in "${installed[@]}"; do
    grep -q " answer-$version-Linux/$file\$" "$tmp/contents" ||
        { cat "$tmp/contents" >&2; fail "$name has no $file"; }
done
mkdir "$tmp/tgz"
tar -xzf "$tmp/pkg1/$name" -C "$tmp/tgz"
check_binary "$suite" "$tmp/tgz/answer-$version-Linux/bin/answer"
