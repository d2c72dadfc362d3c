#!/usr/bin/env bash
# Compiles de_DE.UTF-8, whose decimal separator is a comma, into DIR, in the
# target's byte order, and proves with PROBE (locale_probe, built for the
# target) that it loads there and uses a comma. The comma-locale rows use it.
#
#   make_locale.sh DIR BIG_ENDIAN|LITTLE_ENDIAN PROBE
. "$(dirname "$0")/lib.sh"

dir=$1 order=$2 probe=$3
case $order in
BIG_ENDIAN) endian=--big-endian ;;
LITTLE_ENDIAN) endian=--little-endian ;;
*) fail "byte order '$order' is neither BIG_ENDIAN nor LITTLE_ENDIAN" ;;
esac
require localedef:libc-bin
[ -e /usr/share/i18n/locales/de_DE ] ||
    fail "missing prerequisite: the de_DE locale source (install Debian's locales package)"
# radix DIR: the decimal point of the locale in DIR, as the target loads it.
radix() { LOCPATH=$1 LC_ALL=de_DE.UTF-8 "$probe" 2>&1 || true; }

# Made beside DIR and moved into place whole: another ctest run in the same
# build tree may be reading DIR meanwhile, and never finds it half made or
# gone. localedef may warn and exit non-zero about the charmap; what counts
# is that the locale it made loads and uses a comma.
mkdir -p "$(dirname "$dir")"
new=$(mktemp -d "$dir.new.XXXXXX")
trap 'rm -rf "$new" "$tmp"' EXIT
localedef "$endian" -i de_DE -f UTF-8 "$new/de_DE.UTF-8" >"$tmp/localedef.log" 2>&1 || true
radix=$(radix "$new")
[ "$radix" = , ] ||
    { cat "$tmp/localedef.log" >&2; fail "the compiled locale gives '$radix', not ','"; }
chmod 755 "$new"
# rename(2) puts it in place unless DIR is already there; one that an
# earlier or concurrent run made and that loads with a comma is kept, and
# any other is replaced.
if ! mv -T "$new" "$dir" 2>/dev/null && [ "$(radix "$dir")" != , ]; then
    old=$(mktemp -d "$dir.old.XXXXXX")
    trap 'rm -rf "$new" "$old" "$tmp"' EXIT
    # A concurrent run may have replaced it first; what counts is what is
    # in place at the end.
    mv -T "$dir" "$old/locale" 2>/dev/null || true
    mv -T "$new" "$dir" 2>/dev/null || [ "$(radix "$dir")" = , ] ||
        fail "$dir holds a locale without a decimal comma, and cannot be replaced"
fi
echo "ok: $dir/de_DE.UTF-8 ($order) has a decimal comma"
