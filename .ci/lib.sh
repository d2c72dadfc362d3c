# Helpers shared by the scripts under .ci/. Source it; it defines functions only.

# need PACKAGE...: installs the Debian packages that are not installed yet.
need() {
    local missing=() package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed'; then
            missing+=("$package")
        fi
    done
    if [ "${#missing[@]}" -gt 0 ]; then
        echo "installing: ${missing[*]}"
        apt-get update -q
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"
    fi
}

# held TEXT: prints the one line a gate gives when it passes.
held() {
    echo "gate held: $*"
}

# quick_start N: prints the Nth command of the README's Quick start (1:
# build and run, 2: build and run the tests), so that CI runs exactly what a
# new user pastes. Fails unless the section holds exactly two one-line sh
# blocks.
quick_start() {
    local readme=${README:-README.md} commands
    commands=$(awk '
        /^## / { in_section = ($0 == "## Quick start") }
        in_section && /^```sh$/ { fenced = 1; lines = 0; next }
        in_section && fenced && /^```$/ { fenced = 0; if (lines != 1) exit 1; next }
        in_section && fenced { print; lines++ }
    ' "$readme") || { echo "quick_start: a block in $readme is not one line" >&2; return 1; }
    if [ "$(printf '%s\n' "$commands" | grep -c .)" != 2 ]; then
        echo "quick_start: $readme's Quick start does not hold exactly two sh blocks" >&2
        return 1
    fi
    printf '%s\n' "$commands" | sed -n "${1}p"
}
