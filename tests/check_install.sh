#!/usr/bin/env bash
# Installs answer with cmake --install, as configured into a DESTDIR and
# into /usr as a distribution would, checks the files and their modes, puts
# each installed answer through the suite, and finds the page with man -w.
# Then installs, stripped, into a prefix of its own as a user would, and
# takes it away again with the build's uninstall.cmake.
#
#   check_install.sh CMAKE BUILD_DIR SUITE
. "$(dirname "$0")/lib.sh"

cmake=$1 build=$2 suite=$3
target_tools
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")

# The build directory's record of an install into PREFIX, as
# cmake/AnswerInstalled.cmake names it: the prefix made a C identifier.
record_of() { echo "$build/installed${1//[^A-Za-z0-9_]/_}.txt"; }
# This run's records are those of prefixes under $tmp, which no other run
# shares; the others (a real install's, another run's) are left alone.
own_records() { find "$build" -maxdepth 1 -name "installed${tmp//[^A-Za-z0-9_]/_}_*.txt"; }
# What a staged install must leave as it was: the record of an install
# into the configured prefix or into /usr, if there is one.
staged_records() {
    local record
    for record in "$(record_of "$prefix")" "$(record_of /usr)"; do
        if [ -e "$record" ]; then md5sum "$record"; else echo "none: $record"; fi
    done
}
staged_records >"$tmp/records.before"
trap 'own_records | xargs -r rm -f; rm -rf "$tmp"' EXIT

# As configured, staged under a DESTDIR.
DESTDIR=$tmp/default "$cmake" --install "$build" >/dev/null
check_binary "$suite" "$tmp/default$prefix/bin/answer"

# Into /usr, as a distribution would, under a umask that lets no one else
# in: every directory made is still open to all, as the files are.
(umask 077 && DESTDIR=$tmp/usr "$cmake" --install "$build" --prefix /usr >/dev/null)
root=$tmp/usr/usr
check_mode "$root/bin/answer" 755
for file in "${installed[@]:1}"; do
    check_mode "$root/$file" 644
    check_mode "$(dirname "$root/$file")" 755
done
check_mode "$root/bin" 755
staged_records | cmp -s "$tmp/records.before" - ||
    fail "a staged install changed a record: $(staged_records)"
[ -z "$(own_records)" ] || fail "a staged install left a record: $(own_records)"
echo "ok: staged installs leave no install record"
check_binary "$suite" "$root/bin/answer"

# man finds the installed page by name.
require man:man-db
found=$(MANPATH=$root/share/man man -w answer) || fail "man -w answer found nothing"
[ "$found" = "$root/share/man/man1/answer.1" ] || fail "man -w answer found $found"
echo "ok: man answer finds $found"

# Into a prefix of its own, twice (spelt two ways), stripped, beside a
# directory that was there before (as base-files makes
# /usr/local/share/man) and a file that another install put into a
# directory this one made. uninstall.cmake takes away every file installed
# and every directory made that is empty again.
local=$tmp/local
mkdir -p "$local/share/man"
(umask 077 && "$cmake" --install "$build" --prefix "$local/" --strip >/dev/null)
for dir in bin share/man/man1 share/doc/answer; do
    check_mode "$local/$dir" 755
done
"$cmake" --install "$build" --prefix "$tmp//local" --strip >/dev/null
check_binary "$suite" "$local/bin/answer"
if "$readelf" -S "$local/bin/answer" | grep -q '\.symtab'; then
    fail "--strip left the symbol table in $local/bin/answer"
fi
echo "ok: --strip installs a binary without a symbol table"
touch "$local/share/doc/other"
uninstall=("$cmake" -DCMAKE_INSTALL_PREFIX="$local" -P "$build/uninstall.cmake")
"${uninstall[@]}" >"$tmp/uninstall.log" 2>&1 ||
    { cat "$tmp/uninstall.log" >&2; fail "uninstall.cmake failed"; }
left=$(cd "$local" && find . | sort | tr '\n' ' ')
[ "$left" = ". ./share ./share/doc ./share/doc/other ./share/man " ] ||
    fail "uninstall.cmake left $left"
# It leaves the record empty, one record for both spellings of the prefix.
record=$(own_records)
if [ "$record" != "$(record_of "$local")" ] || [ -s "$record" ]; then
    fail "uninstall.cmake left other than one empty record of $local however spelt: $record"
fi
echo "ok: uninstall.cmake removes what the install made and keeps the rest"

# A second uninstall has nothing left to remove, says so and succeeds.
"${uninstall[@]}" >"$tmp/uninstall.log" 2>&1 ||
    { cat "$tmp/uninstall.log" >&2; fail "a second uninstall.cmake failed"; }
grep -q "nothing of this build's install is left in $local" "$tmp/uninstall.log" ||
    { cat "$tmp/uninstall.log" >&2; fail "a second uninstall.cmake did not say nothing is left"; }
echo "ok: a second uninstall.cmake says nothing is left and succeeds"

# A prefix this build never installed into: uninstall fails and says what to do.
if "$cmake" -DCMAKE_INSTALL_PREFIX="$tmp/elsewhere" -P "$build/uninstall.cmake" \
    >"$tmp/uninstall.log" 2>&1; then
    fail "uninstall.cmake succeeded for a prefix never installed into"
fi
grep -q "has not installed into $tmp/elsewhere" "$tmp/uninstall.log" ||
    { cat "$tmp/uninstall.log" >&2; fail "uninstall.cmake did not say why it failed"; }
echo "ok: uninstall.cmake for a prefix never installed into fails and says so"

# Into a prefix of which nothing exists yet: uninstall leaves nothing, the
# prefix and its parent included. Under DESTDIR, uninstall refuses: a
# staged tree has no record, and goes with its stage directory.
fresh=$tmp/new/prefix
"$cmake" --install "$build" --prefix "$fresh" >/dev/null
if DESTDIR=$tmp/stage "$cmake" -DCMAKE_INSTALL_PREFIX="$fresh" -P "$build/uninstall.cmake" \
    >"$tmp/uninstall.log" 2>&1; then
    fail "uninstall.cmake ran under DESTDIR"
fi
tr -s ' \n' '  ' <"$tmp/uninstall.log" | grep -q "remove it with its stage directory" ||
    { cat "$tmp/uninstall.log" >&2; fail "uninstall.cmake under DESTDIR did not say why"; }
"$cmake" -DCMAKE_INSTALL_PREFIX="$fresh" -P "$build/uninstall.cmake" >"$tmp/uninstall.log" 2>&1 ||
    { cat "$tmp/uninstall.log" >&2; fail "uninstall.cmake failed"; }
[ ! -e "$tmp/new" ] || fail "uninstall.cmake left $(cd "$tmp" && find new | tr '\n' ' ')"
echo "ok: an install into a new prefix is taken away whole; under DESTDIR uninstall refuses"
