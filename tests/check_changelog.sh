#!/usr/bin/env bash
# The top entry of debian/changelog is the project's version.
#
#   check_changelog.sh CHANGELOG VERSION
. "$(dirname "$0")/lib.sh"

changelog=$1 version=$2
top=$(sed -n '1s/^answer (\([^)]*\)).*/\1/p' "$changelog")
[ "$top" = "$version" ] ||
    fail "the top entry of $changelog is version '${top}', the project is $version"
echo "ok: $changelog starts with $version"
