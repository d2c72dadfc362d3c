# shellcheck shell=bash
# Helpers shared by the scripts under .ci/. Source it; it defines functions
# and the list of suites.

# at_exit COMMAND [ARGUMENT...]: runs COMMAND with the arguments as they
# are now when the script exits, after those given before it; the one way
# the scripts set their EXIT trap.
exit_commands=()
at_exit() {
    exit_commands+=("$(printf '%q ' "$@")")
    trap run_exit_commands EXIT
}
# shellcheck disable=SC2317,SC2329 # called by the trap
run_exit_commands() {
    local command
    for command in "${exit_commands[@]}"; do eval "$command" || true; done
}

# The gates need root: they install Debian packages. Run with sudo in a
# user's clone, one hands back to the clone's owner at exit what it made
# there as root (build/ and the like), so that a later rm -rf build, or a
# build as that user, is not stopped by a file of root's.
# shellcheck disable=SC2317,SC2329 # called at exit
hand_back() {
    local owner
    owner=$(stat -c %u:%g "$clone")
    find "$clone" -xdev -uid 0 -exec chown -h "$owner" {} + 2>/dev/null || true
}
clone=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ "$(id -u)" = 0 ] && [ "$(stat -c %u "$clone")" != 0 ]; then at_exit hand_back; fi

# remove_tree DIR: removes DIR, which may hold a root that a failed gate
# left, owned by subordinate ids when it was made without root; it stops
# at any mount point, rather than reaching into what is mounted there.
remove_tree() {
    local as=()
    [ "$(id -u)" = 0 ] || as=(unshare --map-root-user --map-auto)
    "${as[@]}" rm -rf --one-file-system "$1"
}

# die MESSAGE: says what went wrong on standard error and fails.
die() {
    echo "$*" >&2
    exit 1
}

# die_showing LOG MESSAGE: shows the end of LOG, then dies with MESSAGE.
die_showing() {
    tail -n 40 "$1" >&2
    die "$2"
}

# apt_get ARGUMENT...: apt-get without questions, waiting up to ten minutes
# for another apt or dpkg on the machine to let go of its locks rather than
# failing at once.
apt_get() {
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@"
}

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
        apt_get update -q
        apt_get install -y -q --no-install-recommends "${missing[@]}"
    fi
}

# copy_tree DIR: copies the files git tracks, as the working tree has them,
# into DIR (made if missing): the tree a build starts from, without .git or
# anything a build left.
copy_tree() {
    mkdir -p "$1"
    git ls-files -z | tar --null -T - -cf - | tar -xf - -C "$1"
}

# build_user: makes, when missing, the system user answer-build, which
# builds as Debian's build daemons do: no home directory, no login shell.
# Sets $build_user to its name.
build_user() {
    build_user=answer-build
    need passwd
    if ! id "$build_user" >/dev/null 2>&1; then
        groupadd --system "$build_user"
        useradd --system --gid "$build_user" --home-dir /nonexistent \
            --shell /usr/sbin/nologin "$build_user"
    fi
}

# build_deps: installs, when missing, what debian/control says the build
# needs (and Build-Essential), so that a gate names only what it adds.
build_deps() {
    need dpkg-dev
    if ! dpkg-checkbuilddeps >/dev/null 2>&1; then
        apt_get update -q
        apt_get build-dep -y -q ./
    fi
}

# ctest_passed LOG: LOG holds ctest's summary of a run in which every test
# passed; prints how many there were.
ctest_passed() {
    sed -n 's/^100% tests passed, 0 tests failed out of \([0-9]*\)$/\1/p' "$1" | grep .
}

# held TEXT: prints the one line a gate gives when it passes.
held() {
    echo "gate held: $*"
}

# readme_blocks HEADING: prints the sh blocks under the Markdown heading
# HEADING (a line exactly equal to it) of the README, as written, each
# followed by a line holding only the record separator \036. Fails when a
# line of one is wider than 80 columns: it would scroll sideways.
readme_blocks() {
    local readme=${README:-README.md}
    awk -v heading="$1" '
        !fenced && /^#+ / { in_section = ($0 == heading) }
        in_section && !fenced && /^```sh$/ { fenced = 1; next }
        in_section && fenced && /^```$/ { fenced = 0; print "\036"; next }
        in_section && fenced {
            if (length($0) > 80) { print "wider than 80 columns: " $0 > "/dev/stderr"; bad = 1 }
            print
        }
        END { exit bad }
    ' "$readme" ||
        { echo "readme_blocks: a block under '$1' in $readme is too wide" >&2; return 1; }
}

# readme_block HEADING N: prints the Nth sh block under HEADING.
readme_block() {
    local blocks
    blocks=$(readme_blocks "$1") || return 1
    printf '%s\n' "$blocks" | awk -v want="$2" '$0 == "\036" { n++; next } n == want - 1 { print }'
}

# quick_start N: prints the Nth command of the README's Quick start (1:
# build and run, 2: build and run the tests), as written, so that CI runs
# exactly what a new user pastes. Fails unless the section holds exactly two
# sh blocks, each one command: every line but its last ends with && or \.
quick_start() {
    local blocks count command
    blocks=$(readme_blocks "## Quick start") || return 1
    count=$(printf '%s\n' "$blocks" | grep -c $'^\036$') || true
    if [ "$count" != 2 ]; then
        echo "quick_start: the README's Quick start holds $count sh blocks, not two" >&2
        return 1
    fi
    command=$(readme_block "## Quick start" "$1")
    if printf '%s\n' "$command" | sed '$d' | grep -Ev '(&&|\\)$' | grep -q .; then
        echo "quick_start: Quick start block $1 is not one command" \
            "(a line ends without && or \\)" >&2
        return 1
    fi
    printf '%s\n' "$command"
}

# with_sudo SCRIPT: SCRIPT, written for root, as the README says to run it
# with sudo: sudo before each apt-get and dpkg --add-architecture.
with_sudo() {
    sed -E 's/(^|[[:space:]])(apt-get|dpkg --add-architecture) /\1sudo \2 /g' <<<"$1"
}

# as_sudo_user SCRIPT: a script for a root that makes an ordinary user with
# sudo, gives it a copy of the clone, and runs SCRIPT as that user, in that
# copy, from a login shell (whose PATH has /usr/local/bin).
as_sudo_user() {
    printf '%s\n' 'apt-get update -q
apt-get install -y -q --no-install-recommends passwd sudo
useradd --create-home --shell /bin/bash someone
# No terminal here: apt and debconf are told so through sudo too.
printf "%s\\n" "someone ALL=(ALL:ALL) NOPASSWD: ALL" \
    "Defaults env_keep += DEBIAN_FRONTEND" >/etc/sudoers.d/someone
cp -a /root/answer /home/someone/answer
cat >/home/someone/steps.sh <<"END_OF_STEPS"' "$1" 'END_OF_STEPS
chown -R someone: /home/someone
su - someone -w CI,CMAKE_BUILD_PARALLEL_LEVEL,DEBIAN_FRONTEND \
    -c "cd answer && bash -euxo pipefail ../steps.sh" </dev/null'
}

# Brand-new Debian roots, for the fresh-machine gate and for running each
# gate where nothing but what it installs itself is there.
#
# The Debian suites CI proves, named here alone: Debian 12 (oldstable), 13
# (stable) and unstable; the gates that run once run in a root of the
# stable one.
# shellcheck disable=SC2034 # read by the scripts that source this file
oldstable=bookworm stable=trixie unstable=sid
# shellcheck disable=SC2034 # read by the scripts that source this file
suites=("$oldstable" "$stable" "$unstable")

# The release architectures but amd64 of Debian 13 and of unstable, that
# the ports gate cross-builds in sbuild's chroot of each suite, and those
# whose default build's suite runs in a root of that suite. The archive
# reached here has no Debian 13 C library (libc6) for armel, ppc64el and
# s390x, so those are built for Debian 12, whose C library it has.
# Unstable has loong64 and no armel.
# shellcheck disable=SC2034 # read by the ports gate
declare -A ports_arches=([$stable]="arm64 armhf i386 riscv64" [$oldstable]="armel ppc64el s390x"
    [$unstable]="arm64 armhf i386 loong64 ppc64el riscv64 s390x")
# shellcheck disable=SC2034 # read by the ports gate
declare -A ports_test_arches=([$stable]="arm64 i386 armhf riscv64" [$oldstable]="s390x"
    [$unstable]="loong64")

# root_sources SUITE [no-security]: prints the apt sources of a new root of
# SUITE, from the archive this machine's apt uses: the point release and its
# updates, plus (unless no-security) the security archive where the machine
# has one; unstable has neither.
# Debian 12's come in the one-line form its installer wrote, the later
# suites' in the deb822 form (a .sources file) that Debian 13's installer
# writes, so that each gate runs on both.
root_sources() {
    local suite=$1 codename main security releases=$1 release keyring
    codename=$(. /etc/os-release && echo "$VERSION_CODENAME")
    # shellcheck disable=SC2016 # apt's own $(FIELD) placeholders
    main=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' |
        awk -v want="$codename" '$2 == want { print $1; exit }')
    # shellcheck disable=SC2016 # apt's own $(FIELD) placeholders
    security=$(apt-get indextargets --format '$(REPO_URI) $(RELEASE)' |
        awk -v want="$codename-security" '$2 == want { print $1; exit }')
    [ -n "$main" ] || die "new root: apt has no lists for $codename (run apt-get update)"
    [ "${2:-}" != no-security ] || security=
    if [ "$suite" = "$unstable" ]; then security=; else releases+=" $suite-updates"; fi
    if [ "$suite" = "$oldstable" ]; then
        for release in $releases; do echo "deb $main $release main"; done
        if [ -n "$security" ]; then echo "deb $security $suite-security main"; fi
        return
    fi
    keyring=/usr/share/keyrings/debian-archive-keyring.gpg
    printf '%s\n' "Types: deb" "URIs: $main" "Suites: $releases" "Components: main" \
        "Signed-By: $keyring"
    if [ -n "$security" ]; then
        printf '%s\n' "" "Types: deb" "URIs: $security" "Suites: $suite-security" \
            "Components: main" "Signed-By: $keyring"
    fi
}

# apt_sources: prints, in the one-line form, the sources this system's apt
# reads, in whichever form they are written (sources.list, *.list,
# *.sources): apt's own list of what it fetches.
apt_sources() {
    # shellcheck disable=SC2016 # apt's own $(FIELD) placeholders
    apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Identifier: Packages' |
        awk '!seen[$0]++ { print "deb " $0 }'
}

# root_tarball [SUITE]: makes, when missing or a week old, a minimal root of
# SUITE (default the stable one; mmdebstrap --variant=apt: apt and the essential
# packages, no compiler), kept as a tarball in the cache under a name that
# its sources are part of; sets $root_tarball to its path and $root_suite to
# SUITE.
# Root keeps them in /var/cache, anyone else in their own cache, and makes
# them without root (mmdebstrap --mode=unshare).
ci_cache=/var/cache/answer-ci root_mode=root
if [ "$(id -u)" != 0 ]; then
    ci_cache=${XDG_CACHE_HOME:-$HOME/.cache}/answer-ci root_mode=unshare
fi
ci_cache=${ANSWER_CI_CACHE:-$ci_cache}
# The .deb files the roots download; apt locks it, so roots that run at
# once each need one of their own.
ci_archives=${ANSWER_CI_ARCHIVES:-$ci_cache/archives}
root_tarball() {
    root_suite=${1:-$stable}
    host_tools mmdebstrap:mmdebstrap git:git mount:mount newuidmap:uidmap
    local sources
    # A root lives for one gate, so dpkg need not sync each file it unpacks
    # to disk; the unstable served here has a Release file past its
    # Valid-Until date. The root keeps both settings.
    local options=(--dpkgopt=force-unsafe-io)
    [ "$root_suite" = "$unstable" ] && options+=(--aptopt='Acquire::Check-Valid-Until "false"')
    sources=$(root_sources "$root_suite") || return 1
    root_tarball=$ci_cache/$root_suite-apt-$(cksum <<<"$sources${options[*]}" | cut -d' ' -f1).tar
    mkdir -p "$ci_archives/partial"
    if [ ! -s "$root_tarball" ] || [ -n "$(find "$root_tarball" -mtime +6)" ]; then
        echo "making a minimal $root_suite root from: ${sources//$'\n'/; }"
        mmdebstrap --quiet --variant=apt --mode="$root_mode" --format=tar "${options[@]}" \
            "$root_suite" "$root_tarball.new" - <<<"$sources"
        tar -xOf "$root_tarball.new" ./etc/dpkg/dpkg.cfg.d/99mmdebstrap |
            grep -qx force-unsafe-io ||
            die "new root: mmdebstrap did not keep dpkg's force-unsafe-io in the $root_suite root"
        # Roots made from other sources are of no more use.
        find "$ci_cache" -maxdepth 1 -name "$root_suite-apt*.tar" ! -path "$root_tarball" -delete
        mv "$root_tarball.new" "$root_tarball"
    fi
}

# The ordinary user that runs the unprivileged gates when CI starts them
# as root, with subordinate ids for sbuild's and autopkgtest's unshare
# backends; made once, on first use.
ci_user=answer-ci

# make_ci_user: makes $ci_user, with subordinate ids, when it is missing,
# saying so. as_ci_user SCRIPT: runs SCRIPT with bash as $ci_user, in a
# clone of the commit under test (HEAD) of its own under its home, with
# only CI and CMAKE_BUILD_PARALLEL_LEVEL passed in. Both root only.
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
    local home clone status=0
    make_ci_user
    home=$(getent passwd "$ci_user" | cut -d: -f6)
    clone=$(runuser -u "$ci_user" -- mktemp -d "$home/answer.XXXXXX")
    git clone --quiet --no-local . "$clone"
    git -c safe.directory="$clone" -C "$clone" checkout --quiet --detach "$(git rev-parse HEAD)"
    chown -R "$ci_user:" "$clone"
    echo "ci: running as $ci_user: $1"
    (cd "$clone" && runuser -u "$ci_user" -- env -i HOME="$home" USER="$ci_user" \
        LOGNAME="$ci_user" PATH=/usr/bin:/bin TERM=dumb CI="${CI:-}" \
        CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-}" bash -euo pipefail -c "$1") ||
        status=$?
    rm -rf "$clone"
    return "$status"
}

# host_tools COMMAND:PACKAGE...: installs, as root, the packages of the
# commands a gate runs on the machine; as anyone else, fails naming those
# missing, which CONTRIBUTING's one line installs.
host_tools() {
    local pair missing=()
    for pair in "$@"; do command -v "${pair%%:*}" >/dev/null || missing+=("${pair#*:}"); done
    [ "${#missing[@]}" = 0 ] && return
    [ "$(id -u)" = 0 ] || die "missing: ${missing[*]} (CONTRIBUTING.md names what to install once)"
    need "${missing[@]}"
}

# sbuild_tarball SUITE [ports]: makes, when missing or a week old, sbuild's
# chroot of SUITE for this architecture in sbuild's own place,
# ~/.cache/sbuild/SUITE-ARCH.tar: what a build daemon starts from
# (mmdebstrap --variant=buildd), made without root (--mode=unshare), from
# the sources root_sources prints. Sets $sbuild_tarball to its path, which
# sbuild_in builds in. With ports, the chroot the ports gate cross-builds
# in, SUITE-ports-ARCH.tar: from the point release and its updates alone,
# since a foreign architecture's packages must have the versions of the
# machine's and the security archive does not always build every
# architecture at once; with the suite's own apt solver (apt-utils), which
# sbuild's cross resolver calls (where the chroot has none, sbuild copies
# in the machine's, which cannot run with a later suite's apt), and with
# qemu-user, to run what it built.
sbuild_tarball() {
    local suite=$1 options=() sources
    sbuild_tarball=$HOME/.cache/sbuild/$suite${2:+-$2}-$(dpkg --print-architecture).tar
    [ "$suite" = "$unstable" ] && options+=(--aptopt='Acquire::Check-Valid-Until "false"')
    [ -z "${2:-}" ] || options+=(--include=apt-utils --include=qemu-user)
    if [ ! -s "$sbuild_tarball" ] || [ -n "$(find "$sbuild_tarball" -mtime +6)" ]; then
        sources=$(root_sources "$suite" "${2:+no-security}")
        mkdir -p "${sbuild_tarball%/*}"
        echo "making sbuild's $suite${2:+ $2} chroot from: ${sources//$'\n'/; }"
        mmdebstrap --quiet --variant=buildd --mode=unshare --format=tar "${options[@]}" "$suite" \
            "$sbuild_tarball.new" - <<<"$sources"
        mv "$sbuild_tarball.new" "$sbuild_tarball"
    fi
}

# source_package DIR: the source package of the files git tracks, made in
# DIR, and a one-line sbuild config there, so that a contributor's
# ~/.sbuildrc changes nothing; sets $dsc and $version.
source_package() {
    version=$(dpkg-parsechangelog -l debian/changelog -SVersion)
    copy_tree "$1/answer"
    (cd "$1" && dpkg-source -b answer) >"$1/source.log" 2>&1 ||
        die_showing "$1/source.log" "dpkg-source -b failed"
    dsc=$1/answer_$version.dsc
    echo "${sbuild_config:-}1;" >"$1/sbuildrc"
}

# sbuild_in DIR [VARIABLE=VALUE] [SBUILD-OPTION...]: sbuild of $dsc in the
# chroot sbuild_tarball made last, in DIR (made), with the variable set;
# DIR/build.log is its log. The distribution is the changelog's.
sbuild_in() {
    local dir=$1 variables=() status=0 log distribution
    shift
    [[ ! ${1:-} =~ ^[A-Z_]+= ]] || { variables=("$1"); shift; }
    mkdir "$dir"
    distribution=$(dpkg-parsechangelog -l debian/changelog -SDistribution)
    (cd "$dir" && env SBUILD_CONFIG="${dsc%/*}/sbuildrc" "${variables[@]}" sbuild \
        --chroot-mode=unshare --chroot="$sbuild_tarball" --dist="$distribution" \
        --no-run-piuparts --no-run-autopkgtest "$@" "$dsc") >"$dir/sbuild.out" 2>&1 || status=$?
    log=$(find "$dir" -maxdepth 1 -name "answer_*.build" ! -name '*Z.build' -printf '%f')
    ln -s "${log:-sbuild.out}" "$dir/build.log"
    [ "$status" = 0 ] ||
        die_showing "$dir/build.log" "sbuild failed in ${sbuild_tarball##*/}: $dir/build.log"
}

# in_new_root DIR NAME SCRIPT: runs SCRIPT with bash as root in a new root
# made from the tarball under DIR/NAME, in a clone of the commit under test
# (HEAD), with only CI and CMAKE_BUILD_PARALLEL_LEVEL passed in; the root
# is of the suite that root_tarball was last called for. The root is a
# mount point and has /proc, a tmpfs on /dev/shm, a /dev/fuse node when
# the kernel has FUSE, and apt's archive cache, $ci_archives, shared with
# the roots that use it. Mounts live in a private mount namespace (unshare
# --mount), so nothing stays mounted when it ends. Run by anyone but root,
# the root is entered without root: in a user namespace of its own that
# maps root to them and its other ids to their subordinate ones, with the
# machine's /dev/null and its like bound in, and no /dev/fuse. Its output
# goes to DIR/NAME.log, and is shown if it fails; the root is removed once
# it passes. Sets $root_seconds to how long it took.
in_new_root() {
    local dir=$1 name=$2 script=$3 root=$1/$2 start=$SECONDS propagation=private
    local enter=(unshare --mount)
    if [ "$root_mode" = unshare ]; then
        enter=(unshare --map-root-user --map-auto --mount --pid --fork --kill-child)
    fi
    # Where / is not a mount point (inside such a root itself), private
    # propagation cannot be set; the namespace is already private there.
    "${enter[@]}" --propagation private true 2>/dev/null || propagation=unchanged
    mkdir "$root"
    "${enter[@]}" tar -xf "$root_tarball" -C "$root" --exclude="./dev/*"
    cp /etc/resolv.conf "$root/etc/resolv.conf"
    git clone --quiet --no-local . "$root/root/answer"
    git -C "$root/root/answer" checkout --quiet --detach "$(git rev-parse HEAD)"
    if [ "$root_mode" = root ] && [ -c /dev/fuse ]; then
        mknod -m 666 "$root/dev/fuse" c 10 229
    fi
    # fusermount reads the mount table there, as a full system has it.
    [ -e "$root/etc/mtab" ] || ln -s ../proc/self/mounts "$root/etc/mtab"
    # shellcheck disable=SC2016 # the script expands its own arguments
    if ! "${enter[@]}" --propagation "$propagation" -- bash -c '
            set -e
            # The root is a mount point of its own, as / is on a machine
            # (mmdebstrap, which piuparts needs a base from, relies on it).
            mount --bind "$1" "$1"
            mount -t proc proc "$1/proc"
            for node in null zero full random urandom tty; do
                : >"$1/dev/$node"
                mount --bind "/dev/$node" "$1/dev/$node"
            done
            ln -s pts/ptmx "$1/dev/ptmx"
            ln -s /proc/self/fd "$1/dev/fd"
            for fd in 0:stdin 1:stdout 2:stderr; do
                ln -s "/proc/self/fd/${fd%:*}" "$1/dev/${fd#*:}"
            done
            mkdir -p "$1/dev/shm" "$1/dev/pts"
            mount -t tmpfs -o mode=1777 tmpfs "$1/dev/shm"
            # Terminals for the tools that log through one (apt, script).
            mount -t devpts -o newinstance,ptmxmode=0666 devpts "$1/dev/pts" || true
            mount --bind "$2" "$1/var/cache/apt/archives"
            # By its path: an ordinary user'"'"'s PATH has no sbin.
            exec /usr/sbin/chroot "$1" /usr/bin/env -i HOME=/root TERM=dumb \
                PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
                CI="${CI:-}" CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-}" \
                bash -euo pipefail -c "cd /root/answer && $3"' \
            _ "$root" "$ci_archives" "$script" >"$dir/$name.log" 2>&1; then
        tail -80 "$dir/$name.log" >&2
        echo "new root: $name failed in a new $root_suite root (log: $dir/$name.log)" >&2
        return 1
    fi
    remove_tree "$root"
    # shellcheck disable=SC2034 # read by the callers
    root_seconds=$((SECONDS - start))
}
