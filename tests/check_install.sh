#!/usr/bin/env bash
# Installs answer with cmake --install, as configured into a DESTDIR and
# into /usr as a distribution would, checks the files and their modes, puts
# each installed answer through the suite, and finds the page with man -w.
#
#   check_install.sh CMAKE BUILD_DIR SUITE
. "$(dirname "$0")/lib.sh"

cmake=$1 build=$2 suite=$3
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")

# As configured, staged under a DESTDIR.
DESTDIR=$tmp/default "$cmake" --install "$build" >/dev/null
check_binary "$suite" "$tmp/default$prefix/bin/answer"

# Into /usr, as a distribution would.
DESTDIR=$tmp/usr "$cmake" --install "$build" --prefix /usr >/dev/null
root=$tmp/usr/usr
check_mode "$root/bin/answer" 755
for file in "${installed[@]:1}"; do
    check_mode "$root/$file" 644
done
check_binary "$suite" "$root/bin/answer"

# man finds the installed page by name.
require man:man-db
found=$(MANPATH=$root/share/man man -w answer) || fail "man -w answer found nothing"
[ "$found" = "$root/share/man/man1/answer.1" ] || fail "man -w answer found $found"
echo "ok: man answer finds $found"
