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
rm -rf "$dir"
mkdir -p "$dir"
# localedef may warn and exit non-zero about the charmap; what counts is
# that the locale it made loads and uses a comma.
localedef "$endian" -i de_DE -f UTF-8 "$dir/de_DE.UTF-8" >"$tmp/localedef.log" 2>&1 || true
radix=$(LOCPATH=$dir LC_ALL=de_DE.UTF-8 "$probe" 2>&1) || true
[ "$radix" = , ] ||
    { cat "$tmp/localedef.log" >&2; fail "the compiled locale gives '$radix', not ','"; }
echo "ok: $dir/de_DE.UTF-8 ($order) has a decimal comma"
