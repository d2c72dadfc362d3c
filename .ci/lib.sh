# shellcheck shell=bash disable=SC2034 # the scripts that source it read its variables
# Helpers shared by the scripts under .ci/; source it.

# at_exit COMMAND [ARGUMENT...]: runs COMMAND, with its arguments as they are
# now, when the script exits, after those given before it.
# at_exit_passed COMMAND [ARGUMENT...] DIR: the same when the script passes;
# a failed one keeps DIR, which holds the logs it names, and says so.
exit_commands=()
at_exit() {
    exit_commands+=("$(printf '%q ' "$@")")
    trap 'run_exit_commands $?' EXIT
}
at_exit_passed() { at_exit passed "$@"; }
run_exit_commands() {
    local command words
    for command in "${exit_commands[@]}"; do
        if [ "${command%% *}" != passed ]; then
            eval "$command" || true
        elif [ "$1" = 0 ]; then
            eval "${command#passed }" || true
        else
            eval "words=(${command#passed })"
            echo "kept for its logs: ${words[-1]} (remove it with: unshare --map-root-user" \
                "--map-auto rm -rf ${words[-1]})" >&2
        fi
    done
}

# Run with sudo in a user's clone, a gate hands back to the clone's owner at
# exit what root made there, so that they can remove it or build over it.
clone=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ "$(id -u)" = 0 ] && [ "$(stat -c %u "$clone")" != 0 ]; then
    at_exit find "$clone" -xdev -uid 0 -exec chown -h "$(stat -c %u:%g "$clone")" {} +
fi

die() { echo "$*" >&2; exit 1; }
# die_showing LOG MESSAGE: shows the end of LOG, then dies with MESSAGE.
die_showing() { tail -n 40 "$1" >&2; die "$2"; }
# held TEXT: the one line a gate prints when it passes.
held() { echo "gate held: $*"; }
# ctest_passed LOG: prints how many tests ran, when LOG says every one passed.
ctest_passed() { sed -n 's/^100% tests passed, 0 tests failed out of //p' "$1" | grep .; }

# remove_tree DIR: removes DIR, which may hold a root owned by subordinate
# ids, stopping at any mount point rather than reaching into it.
remove_tree() { unshare --map-root-user --map-auto rm -rf --one-file-system "$1"; }

# apt_get ARGUMENT...: apt-get without questions, waiting up to ten minutes
# for another apt or dpkg to let go of its locks.
apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@"; }

# need PACKAGE...: installs the packages not installed yet; run by anyone but
# root, fails naming them instead.
need() {
    local missing=() package
    for package in "$@"; do
        dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'ok installed' ||
            missing+=("$package")
    done
    [ "${#missing[@]}" -gt 0 ] || return 0
    [ "$(id -u)" = 0 ] || die "missing: ${missing[*]} (CONTRIBUTING.md names what to install once)"
    echo "installing: ${missing[*]}"
    apt_get update -q
    apt_get install -y -q --no-install-recommends "${missing[@]}"
}

# build_deps: installs what debian/control says the build needs, so that a
# gate names only what it adds.
build_deps() {
    need dpkg-dev
    dpkg-checkbuilddeps >/dev/null 2>&1 || { apt_get update -q && apt_get build-dep -y -q ./; }
}

# copy_tree DIR: the files git tracks, as the working tree has them, copied
# into DIR: the tree a build starts from, with nothing a build left.
copy_tree() {
    mkdir -p "$1"
    git ls-files -z | tar --null -T - -cf - | tar -xf - -C "$1"
}

# readme_block HEADING [N]: prints the Nth sh block under the README's heading
# HEADING, as written, or without N how many there are; fails when there is
# no Nth, or a line of one is wider than 80 columns, since it would scroll.
readme_block() {
    awk -v heading="$1" -v want="${2:-}" '
        !fenced && /^#+ / { in_section = ($0 == heading) }
        in_section && !fenced && /^```sh$/ { fenced = 1; n++; next }
        fenced && /^```$/ { fenced = 0; next }
        fenced && length($0) > 80 { print "wider than 80 columns: " $0 > "/dev/stderr"; bad = 1 }
        fenced && n == want { print }
        END { if (want == "") print n + 0
            else if (n < want) { print "no sh block " want " there" > "/dev/stderr"; bad = 1 }
            exit bad }
    ' README.md || die "readme_block: README.md, under '$1' (above)"
}

# quick_start N: the Nth command of the README's Quick start (1: build and
# run, 2: the tests), as written, so that CI runs what a new user pastes. The
# section holds two sh blocks, each one command: each line but the last ends
# with && or \.
quick_start() {
    local count command
    count=$(readme_block "## Quick start")
    [ "$count" = 2 ] || die "quick_start: the README's Quick start holds $count sh blocks, not two"
    command=$(readme_block "## Quick start" "$1")
    if sed '$d' <<<"$command" | grep -Ev '(&&|\\)$' | grep -q .; then
        die "quick_start: Quick start block $1 is not one command (a line ends without && or \\)"
    fi
    printf '%s\n' "$command"
}

# The suites CI proves: Debian 12 (oldstable), 13 (stable) and unstable; the
# gates that run once run on the stable one.
oldstable=bookworm stable=trixie unstable=sid
suites=("$oldstable" "$stable" "$unstable")

# root_sources SUITE [no-security]: the apt sources of a new root of SUITE,
# from the archive this machine's apt uses: the point release, its updates
# and, unless no-security, the security archive where the machine has one
# (unstable has neither). Debian 12's in the one-line form its installer
# writes, the later suites' in the deb822 form of Debian 13's installer.
root_sources() {
    local suite=$1 releases=$1 codename targets main security release
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    # shellcheck disable=SC2016 # apt's own $(FIELD) placeholders
    targets=$(apt-get indextargets --format '$(RELEASE) $(REPO_URI)')
    main=$(awk -v want="$codename" '$1 == want { print $2; exit }' <<<"$targets")
    security=$(awk -v want="$codename-security" '$1 == want { print $2; exit }' <<<"$targets")
    [ -n "$main" ] || die "new root: apt has no lists for $codename (run apt-get update)"
    [ "${2:-}" != no-security ] && [ "$suite" != "$unstable" ] || security=
    [ "$suite" = "$unstable" ] || releases+=" $suite-updates"
    if [ "$suite" = "$oldstable" ]; then
        for release in $releases; do echo "deb $main $release main"; done
        [ -z "$security" ] || echo "deb $security $suite-security main"
        return
    fi
    local stanza='Types: deb\nURIs: %s\nSuites: %s\nComponents: main\n'
    stanza+='Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg\n\n'
    # shellcheck disable=SC2059 # the stanza is the format, once per archive
    printf "$stanza" "$main" "$releases" ${security:+"$security" "$suite-security"}
}

# What the gates keep, in the user's cache.
ci_cache=${XDG_CACHE_HOME:-$HOME/.cache}/answer-ci

# tarball DIR NAME.EXT SUITE VARIANT [no-security] [OPTION...]: makes, when
# missing or a week old, a root of SUITE (mmdebstrap --variant=VARIANT, with
# the options) from root_sources, without root (--mode=unshare), kept in DIR
# as NAME-CKSUM.EXT (a tar, compressed as EXT says), CKSUM naming its
# sources and options; sets $tarball. dpkg need not sync what it unpacks in
# a root that lives for one gate or build; unstable's Release here is past
# its Valid-Until. The root keeps both.
tarball() {
    local dir=$1 name=${2%%.*} ext=${2#*.} suite=$3 sources
    local options=(--variant="$4" --dpkgopt=force-unsafe-io)
    sources=$(root_sources "$suite" "$5")
    shift 5
    options+=("$@")
    [ "$suite" != "$unstable" ] || options+=(--aptopt='Acquire::Check-Valid-Until "false"')
    tarball=$dir/$name-$(cksum <<<"$sources${options[*]}" | cut -d' ' -f1).$ext
    mkdir -p "$dir"
    # One gate makes it while any other that needs it waits, then finds it.
    (
        flock 9
        # Those made from other sources or options, or in another form, are
        # of no more use.
        find "$dir" -maxdepth 1 -name "$name-*.t*" ! -path "$tarball" -delete
        [ ! -s "$tarball" ] || [ -n "$(find "$tarball" -mtime +6)" ] || exit 0
        echo "making $name from: ${sources//$'\n'/; }"
        mmdebstrap --quiet --mode=unshare "${options[@]}" "$suite" "$dir/$name.new.$ext" - \
            <<<"$sources"
        mv "$dir/$name.new.$ext" "$tarball"
    ) 9>"$dir/$name.lock"
}

# root_tarball SUITE [no-security]: a minimal root of SUITE (apt and the
# essential packages) without /dev, whose nodes a root made without root
# cannot unpack, for in_new_root; sets $root_tarball and $root_suite.
root_tarball() {
    root_suite=$1
    need mmdebstrap git uidmap mount
    # Unstable has no security archive to leave out.
    [ "$1" != "$unstable" ] || set -- "$1"
    tarball "$ci_cache" "$1${2:+-$2}-apt.tar" "$1" apt "${2:-}" --skip=output/dev
    root_tarball=$tarball
}

# Started as root, as CI starts them, the gates run as this ordinary user,
# with subordinate ids, made once (make_ci_user); piuparts alone runs as root.
# as_ci_user SCRIPT: runs SCRIPT with bash as that user, in a clone of HEAD
# of its own, with only CI and CMAKE_BUILD_PARALLEL_LEVEL passed in.
ci_user=answer-ci
make_ci_user() {
    need passwd uidmap git
    if ! id "$ci_user" >/dev/null 2>&1; then
        echo "ci: making the ordinary user $ci_user, with subordinate ids, for the steps" \
            "that need no root"
        useradd --create-home --shell /bin/bash "$ci_user"
    fi
    { grep -q "^$ci_user:" /etc/subuid && grep -q "^$ci_user:" /etc/subgid; } ||
        die "ci: $ci_user has no subordinate ids in /etc/subuid and /etc/subgid"
}
as_ci_user() {
    local home clone config
    make_ci_user
    home=$(getent passwd "$ci_user" | cut -d: -f6)
    clone=$(runuser -u "$ci_user" -- mktemp -d "$home/answer.XXXXXX")
    # git reads a user's clone as root given this.
    config=$(mktemp)
    at_exit rm -rf "$clone" "$config"
    printf '[safe]\n\tdirectory = *\n' >"$config"
    GIT_CONFIG_GLOBAL=$config git clone --quiet --no-local . "$clone"
    GIT_CONFIG_GLOBAL=$config git -C "$clone" checkout --quiet --detach \
        "$(GIT_CONFIG_GLOBAL=$config git rev-parse HEAD)"
    chown -R "$ci_user:" "$clone"
    echo "ci: running as $ci_user: $1"
    (cd "$clone" && runuser -u "$ci_user" -- env -i HOME="$home" USER="$ci_user" \
        LOGNAME="$ci_user" PATH=/usr/bin:/bin TERM=dumb CI="${CI:-}" \
        CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-}" bash -euo pipefail -c "$1")
}

# sbuild_tarball SUITE [ports]: sbuild's chroot of SUITE, as a build
# daemon's (--variant=buildd), in sbuild's own place, ~/.cache/sbuild; sets
# $sbuild_tarball, which sbuild_in builds in. Compressed: sbuild pipes the
# tarball into tar, which stops at the end-of-archive blocks and can leave
# the rest of the last record unread, and sbuild then fails on SIGPIPE; a
# decompressor reads its input to the end. With ports, the ports gate's:
# without the security archive, which does not always build every
# architecture at once, so that foreign packages have the machine's
# versions; with the suite's apt solver (apt-utils), since sbuild's cross
# resolver would copy in the machine's, too old for a later apt; with
# qemu-user, to run what it built; and with the build-dependencies that are
# the build machine's own (debhelper, cmake), the same in every cross build.
sbuild_tarball() {
    local ports=(--include=apt-utils --include=qemu-user --include=debhelper --include=cmake)
    [ -n "${2:-}" ] || ports=()
    need zstd
    tarball "$HOME/.cache/sbuild" "$1${2:+-$2}-$(dpkg --print-architecture).tar.zst" "$1" buildd \
        "${2:+no-security}" "${ports[@]}"
    sbuild_tarball=$tarball
}

# source_package DIR: the source package of the files git tracks, made in
# DIR, with an sbuild config there (so that ~/.sbuildrc changes nothing) of
# $sbuild_config; sets $dsc and $version.
source_package() {
    version=$(dpkg-parsechangelog -l debian/changelog -SVersion)
    copy_tree "$1/answer"
    (cd "$1" && dpkg-source -b answer) >"$1/source.log" 2>&1 ||
        die_showing "$1/source.log" "dpkg-source -b failed"
    dsc=$1/answer_$version.dsc
    echo "${sbuild_config:-}1;" >"$1/sbuildrc"
}

# sbuild_in DIR [VARIABLE=VALUE] [SBUILD-OPTION...]: sbuild of $dsc, with the
# variable set, in the chroot sbuild_tarball made last, for the changelog's
# distribution, in DIR (made); DIR/build.log is its log.
sbuild_in() {
    local dir=$1 variables=() status=0 log distribution
    shift
    [[ ! ${1:-} =~ ^[A-Z_]+= ]] || { variables=("$1"); shift; }
    mkdir "$dir"
    distribution=$(dpkg-parsechangelog -l debian/changelog -SDistribution)
    (cd "$dir" && env SBUILD_CONFIG="${dsc%/*}/sbuildrc" "${variables[@]}" sbuild \
        --chroot-mode=unshare --chroot="$sbuild_tarball" --dist="$distribution" \
        --no-run-piuparts "$@" "$dsc") >"$dir/sbuild.out" 2>&1 || status=$?
    log=$(find "$dir" -maxdepth 1 -name "answer_*.build" ! -name '*Z.build' -printf '%f')
    ln -s "${log:-sbuild.out}" "$dir/build.log"
    [ "$status" = 0 ] && return
    # ctest's failed rows, then the end of the log.
    grep -E '\((Failed|Timeout|SEGFAULT|Subprocess aborted|Child aborted)\)|tests failed' \
        "$dir/build.log" >&2 || true
    die_showing "$dir/build.log" "sbuild failed in ${sbuild_tarball##*/}: $dir/build.log"
}

# in_new_root DIR NAME SCRIPT: runs SCRIPT with bash as root in a new root
# of $root_suite, made by mmdebstrap without root (--mode=unshare) from
# $root_tarball, with its /proc, /sys and the machine's /dev/null and its
# like, and removed after; in a clone of HEAD at /root/answer, with only CI
# and CMAKE_BUILD_PARALLEL_LEVEL passed in. Its output goes to DIR/NAME.log,
# shown if it fails; $root_seconds is how long it took. For FUSE, which
# mmdebstrap gives no root, a hook binds in the machine's /dev/fuse where it
# is open to the user, as Debian's udev makes it, or else the node
# ANSWER_CI_FUSE names. The roots of a suite share one cache of the packages
# apt downloads, copied in, the new ones moved back: apt locks its cache
# without waiting, so roots at once cannot all work in the one directory.
in_new_root() {
    local dir=$1 name=$2 start=$SECONDS fuse=${ANSWER_CI_FUSE:-/dev/fuse} hooks=()
    local cache=$ci_cache/archives-$root_suite
    # shellcheck disable=SC2016 # expanded by mmdebstrap's hooks, whose $1 is the root
    { [ -c "$fuse" ] && [ -r "$fuse" ] && [ -w "$fuse" ]; } && hooks=(--customize-hook='touch \
        "$1/dev/fuse" && mount --bind "$ANSWER_CI_FUSE" "$1/dev/fuse" &&
        ln -sf ../proc/self/mounts "$1/etc/mtab"')
    mkdir -p "$cache" "$dir/$name.archives" "$dir/$name.tmp"
    # mmdebstrap's root, a subordinate id, makes it there.
    chmod o+x "$dir" && chmod 1777 "$dir/$name.tmp"
    git clone --quiet --no-local . "$dir/$name.clone"
    git -C "$dir/$name.clone" checkout --quiet --detach "$(git rev-parse HEAD)"
    # shellcheck disable=SC2016 # as above
    if ! TMPDIR=$dir/$name.tmp ANSWER_CI_FUSE=$fuse ANSWER_CI_SCRIPT=$3 mmdebstrap --quiet \
        --mode=unshare --variant=custom --skip=update \
        --setup-hook='rm "$1/etc/apt/sources.list"' --setup-hook="tar-in $root_tarball /" \
        --setup-hook='mkdir -p "$1/dev"' --setup-hook='upload /etc/resolv.conf /etc/resolv.conf' \
        --setup-hook="sync-in $cache /var/cache/apt/archives" \
        --setup-hook='touch "$1/var/cache/apt/ci-synced"' \
        --customize-hook='mkdir "$1/root/answer"' \
        --customize-hook="sync-in $dir/$name.clone /root/answer" \
        --customize-hook='chown -R 0:0 "$1/root/answer"' "${hooks[@]}" \
        --customize-hook='chroot "$1" /usr/bin/env -i HOME=/root TERM=dumb CI="${CI:-}" \
            PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
            CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-}" \
            bash -euo pipefail -c "cd /root/answer && $ANSWER_CI_SCRIPT"' \
        --customize-hook='cd "$1/var/cache/apt/archives" &&
            find . -maxdepth 1 -name "*.deb" ! -cnewer ../ci-synced -delete' \
        --customize-hook="sync-out /var/cache/apt/archives $dir/$name.archives" \
        "" /dev/null >"$dir/$name.log" 2>&1; then
        tail -80 "$dir/$name.log" >&2
        echo "new root: $name failed in a new $root_suite root (log: $dir/$name.log)" >&2
        return 1
    fi
    find "$dir/$name.archives" -maxdepth 1 -name '*.deb' -exec mv -n -t "$cache" {} +
    rm -rf "$dir/$name.archives" "$dir/$name.clone" "$dir/$name.tmp"
    root_seconds=$((SECONDS - start))
}
