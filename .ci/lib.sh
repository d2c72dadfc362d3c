# shellcheck shell=bash disable=SC2034 # the scripts that source it read its variables
die() { echo "$*" >&2; exit 1; }
die_showing() { tail -n 40 "$1" >&2; die "$2"; }
held() { echo "gate held: $*"; }
# ctest_passed LOG: how many tests ran, when LOG says that every one passed.
ctest_passed() { sed -n 's/^100% tests passed, 0 tests failed out of //p' "$1" | grep .; }
wait_all() { local pid failed=0; for pid; do wait "$pid" || failed=1; done; return "$failed"; }
# at_exit COMMAND...: run when the script exits, with its status in $exit_status.
at_exit() { exits+=("$(printf '%q ' "$@")"); trap 'run_exits $?' EXIT; }
run_exits() { local c exit_status=$1; for c in "${exits[@]}"; do eval "$c" || true; done; }
# keep_failed DIR: removed when the script passes, with any subordinate ids' files; else kept.
keep_failed() { at_exit remove_if_passed "$1"; }
remove_if_passed() {
    local remove=(rm -rf --one-file-system "$1")
    [ "$(id -u)" = 0 ] || remove=(unshare --map-root-user --map-auto "${remove[@]}")
    [ "$exit_status" != 0 ] || { "${remove[@]}"; return; }
    echo "kept for its logs: $1 (remove it with: ${remove[*]})" >&2
}
# Run with sudo in a user's clone, a gate gives what root made there back to its owner.
clone=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
[ "$(id -u)" != 0 ] || [ "$(stat -c %u "$clone")" = 0 ] ||
    at_exit find "$clone" -xdev -uid 0 -exec chown -h "$(stat -c %u:%g "$clone")" {} +
apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@"; }
# need PACKAGE...: installs those not installed; anyone but root is told.
need() {
    local missing
    missing=$(for package in "$@"; do dpkg-query -W -f='${db:Status-Status}' "$package" \
        2>/dev/null | grep -qx installed || echo "$package"; done | tr '\n' ' ')
    [ -n "$missing" ] || return 0
    [ "$(id -u)" = 0 ] || die "missing: $missing(CONTRIBUTING.md names what to install once)"
    # shellcheck disable=SC2086 # one word each
    apt_get update -q && apt_get install -y -q --no-install-recommends $missing
}
build_deps() {
    need dpkg-dev
    dpkg-checkbuilddeps >/dev/null 2>&1 || { apt_get update -q && apt_get build-dep -y -q ./; }
}
# copy_tree DIR: the files git tracks, as the working tree has them.
copy_tree() { mkdir -p "$1" && git ls-files -z | tar --null -T - -cf - | tar -xf - -C "$1"; }
# readme_block HEADING [N]: the Nth sh block under HEADING, or how many; one over 80 columns fails.
readme_block() {
    awk -v heading="$1" -v want="${2:-}" '
        !fenced && /^#+ / { in_section = ($0 == heading) }
        in_section && !fenced && /^```sh$/ { fenced = 1; n++; next }
        fenced && /^```$/ { fenced = 0; next }
        fenced && length($0) > 80 { print "wider than 80 columns: " $0 > "/dev/stderr"; bad = 1 }
        fenced && n == want { print }
        END { if (want == "") print n + 0; else if (n < want) bad = 1; exit bad }
    ' README.md || die "readme_block: README.md has no sh block ${2:-} under '$1' (above)"
}
# quick_start N: the Nth of the Quick start's two commands (1: build and run, 2: the tests).
quick_start() {
    [ "$(readme_block "## Quick start")" = 2 ] || die "quick_start: not two sh blocks"
    readme_block "## Quick start" "$1" | sed '$d' | grep -Ev '(&&|\\)$' | grep -q . &&
        die "quick_start: Quick start block $1 is not one command"
    readme_block "## Quick start" "$1"
}
# The suites CI proves; the gates that run once run on the stable one.
oldstable=bookworm stable=trixie unstable=sid
suites=("$oldstable" "$stable" "$unstable")
ci_cache=${XDG_CACHE_HOME:-$HOME/.cache}/answer-ci
# tarball DIR NAME.EXT SUITE VARIANT [no-security] [OPTION...]: when missing or a week old, makes
# a root of SUITE by mmdebstrap as DIR/NAME-CKSUM.EXT, CKSUM naming mirrors and options.
tarball() {
    local dir=$1 name=${2%%.*} ext=${2#*.} suite=$3 mirrors=() debian=http://deb.debian.org/debian
    local options=(--variant="$4" --dpkgopt=force-unsafe-io "${@:6}")
    # Unstable's Release here is past its Valid-Until.
    [ "$suite" != "$unstable" ] || options+=(--aptopt='Acquire::Check-Valid-Until "false"')
    [ "${5:-}" != no-security ] || [ "$suite" = "$unstable" ] ||
        mirrors=("deb $debian $suite main" "deb $debian $suite-updates main")
    tarball=$dir/$name-$(cksum <<<"${mirrors[*]}${options[*]}" | cut -d' ' -f1).$ext
    mkdir -p "$dir"
    # One gate makes it while the others wait.
    (
        flock 9
        find "$dir" -maxdepth 1 -name "$name-*.t*" ! -path "$tarball" -delete
        [ ! -s "$tarball" ] || [ -n "$(find "$tarball" -mtime +6)" ] || exit 0
        echo "making ${tarball##*/}"
        mmdebstrap --quiet --mode=unshare "${options[@]}" "$suite" "$dir/$name.new.$ext" \
            "${mirrors[@]}" && mv "$dir/$name.new.$ext" "$tarball"
    ) 9>"$dir/$name.lock"
}
# root_tarball SUITE [no-security]: without /dev, whose nodes a root without root cannot unpack.
root_tarball() {
    need mmdebstrap git uidmap mount
    [ "$1" != "$unstable" ] || set -- "$1"
    tarball "$ci_cache" "$1${2:+-$2}-apt.tar" "$1" apt "${2:-}" --skip=output/dev
    root_tarball=$tarball root_suite=$1
}
# Started as root, as CI starts them, a gate runs again as this ordinary user, with subordinate
# ids, in a clone of HEAD of its own, with only CI and CMAKE_BUILD_PARALLEL_LEVEL passed in, and
# a FUSE node open to it, as Debian's udev makes /dev/fuse, until the gate ends.
ci_user=answer-ci
make_ci_user() {
    need passwd uidmap git
    id "$ci_user" >/dev/null 2>&1 || useradd --create-home --shell /bin/bash "$ci_user"
    { grep -q "^$ci_user:" /etc/subuid && grep -q "^$ci_user:" /etc/subgid; } ||
        die "ci: $ci_user has no subordinate ids in /etc/subuid and /etc/subgid"
}
as_ci_user() {
    local home clone fuse=/dev/fuse
    make_ci_user
    home=$(getent passwd "$ci_user" | cut -d: -f6)
    clone=$(runuser -u "$ci_user" -- mktemp -d "$home/answer.XXXXXX")
    at_exit rm -rf "$clone" "$clone.fuse"
    [ ! -c /dev/fuse ] || { mknod -m 666 "$clone.fuse" c 10 229 && fuse=$clone.fuse; }
    # Root reads a user's clone given safe.directory.
    git -c safe.directory='*' -c advice.detachedHead=false clone --quiet --no-local . "$clone"
    chown -R "$ci_user:" "$clone"
    (cd "$clone" && runuser -u "$ci_user" -- env -i HOME="$home" USER="$ci_user" \
        LOGNAME="$ci_user" PATH=/usr/bin:/bin TERM=dumb CI="${CI:-}" ANSWER_CI_FUSE="$fuse" \
        CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-}" bash -euo pipefail -c "$1")
}
as_ci_user_if_root() { [ "$(id -u)" != 0 ] || { as_ci_user "bash .ci/${0##*/} $*"; exit; }; }
# sbuild_tarball SUITE [ports]: a build daemon's chroot, compressed: sbuild pipes a plain one to
# tar, which stops at its end blocks, so SIGPIPE kills the writer. The ports one has no security
# archive (not built for every architecture at once), apt-utils (else sbuild's cross resolver
# uses the machine's apt), qemu-user and the build machine's own build-dependencies.
sbuild_tarball() {
    local ports=(--include=apt-utils --include=qemu-user --include=debhelper --include=cmake)
    [ -n "${2:-}" ] || ports=()
    need zstd
    tarball "$HOME/.cache/sbuild" "$1${2:+-$2}-$(dpkg --print-architecture).tar.zst" "$1" buildd \
        "${2:+no-security}" "${ports[@]}"
    sbuild_tarball=$tarball
}
# source_package DIR: the source package of what git tracks, in DIR, and DIR/sbuildrc of
# $sbuild_config, so that ~/.sbuildrc changes nothing.
source_package() {
    version=$(dpkg-parsechangelog -l debian/changelog -SVersion)
    distribution=$(dpkg-parsechangelog -l debian/changelog -SDistribution)
    copy_tree "$1/answer"
    (cd "$1" && dpkg-source -b answer) >"$1/source.log" 2>&1 ||
        die_showing "$1/source.log" "dpkg-source -b failed"
    dsc=$1/answer_$version.dsc
    echo "${sbuild_config:-}1;" >"$1/sbuildrc"
}
# sbuild_in DIR [SBUILD-OPTION...]: sbuild of $dsc in $sbuild_tarball, logging to DIR/build.log.
sbuild_in() {
    local dir=$1 status=0 log
    shift && mkdir "$dir"
    (cd "$dir" && SBUILD_CONFIG="${dsc%/*}/sbuildrc" sbuild --chroot-mode=unshare \
        --chroot="$sbuild_tarball" --dist="$distribution" --no-run-piuparts "$@" "$dsc") \
        >"$dir/sbuild.out" 2>&1 || status=$?
    log=$(find "$dir" -maxdepth 1 -name "answer_*.build" ! -name '*Z.build' -printf '%f')
    ln -s "${log:-sbuild.out}" "$dir/build.log"
    [ "$status" = 0 ] ||
        die_showing "$dir/build.log" "sbuild failed in ${sbuild_tarball##*/}: $dir/build.log"
}
# in_new_root DIR NAME SCRIPT: SCRIPT, run by bash as root in a clone of HEAD at /root/answer, in
# a new root of $root_suite from $root_tarball; DIR/NAME.log is its output. reprotest needs FUSE,
# which mmdebstrap gives no root: a hook binds in $ANSWER_CI_FUSE, or /dev/fuse, if open to us.
in_new_root() {
    local dir=$1 name=$2 start=$SECONDS fuse=${ANSWER_CI_FUSE:-/dev/fuse} hooks=()
    # shellcheck disable=SC2016 # expanded by mmdebstrap's hooks, whose $1 is the root
    [ ! -r "$fuse" ] || [ ! -w "$fuse" ] || hooks=(--customize-hook='touch "$1/dev/fuse" &&
        mount --bind "$ANSWER_CI_FUSE" "$1/dev/fuse" && ln -sf ../proc/self/mounts "$1/etc/mtab"')
    git -c advice.detachedHead=false clone --quiet --no-local . "$dir/$name.tmp/answer"
    chmod o+x "$dir" && chmod 1777 "$dir/$name.tmp" # for mmdebstrap's root, a subordinate id
    # shellcheck disable=SC2016 # the same
    TMPDIR=$dir/$name.tmp ANSWER_CI_FUSE=$fuse ANSWER_CI_SCRIPT=$3 mmdebstrap --quiet \
        --mode=unshare --variant=custom --skip=update \
        --setup-hook='rm "$1/etc/apt/sources.list"' --setup-hook="tar-in $root_tarball /" \
        --setup-hook='mkdir -p "$1/dev"' --setup-hook='upload /etc/resolv.conf /etc/resolv.conf' \
        --customize-hook="copy-in $dir/$name.tmp/answer /root" \
        --customize-hook='chown -R 0:0 "$1/root/answer"' "${hooks[@]}" \
        --customize-hook='chroot "$1" /usr/bin/env -i HOME=/root TERM=dumb CI="${CI:-}" \
            PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive \
            CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-}" \
            bash -euo pipefail -c "cd /root/answer && $ANSWER_CI_SCRIPT"' \
        "" /dev/null >"$dir/$name.log" 2>&1 ||
        die_showing "$dir/$name.log" "new root: $name failed in $root_suite: $dir/$name.log"
    rm -rf "$dir/$name.tmp"
    root_seconds=$((SECONDS - start))
}
