#!/usr/bin/env bash
# Compiles de_DE.UTF-8, whose decimal separator is a comma, into DIR, and
# proves that it loads and uses a comma. The comma-locale rows use it.
#
#   make_locale.sh DIR
. "$(dirname "$0")/lib.sh"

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