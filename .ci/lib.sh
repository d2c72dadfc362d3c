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
