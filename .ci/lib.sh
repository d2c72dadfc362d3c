# shellcheck shell=bash disable=SC2034 # the scripts that source it read its variables
# Helpers shared by the scripts under .ci/; source it.
die() { echo "$*" >&2; exit 1; }
die_showing() { tail -n 40 "$1" >&2; die "$2"; }
held() { echo "gate held: $*"; }
# ctest_passed LOG: how many tests ran, when LOG says that every one passed.
ctest_passed() { sed -n 's/^100% tests passed, 0 tests failed out of //p' "$1" | grep .; }
# wait_all PID...: waits for each, and fails when any failed.
wait_all() { local pid failed=0; for pid; do wait "$pid" || failed=1; done; return "$failed"; }
# at_exit COMMAND...: run when the script exits, with its status in $exit_status.
exits=()
at_exit() { exits+=("$(printf '%q ' "$@")"); trap 'run_exits $?' EXIT; }
run_exits() {
    local command exit_status=$1
    for command in "${exits[@]}"; do eval "$command" || true; done
}
# remove_tree DIR: removes DIR, which may hold files of subordinate ids.
remove_tree() {
    if [ "$(id -u)" = 0 ]; then rm -rf --one-file-system "$1"
    else unshare --map-root-user --map-auto rm -rf --one-file-system "$1"; fi
}
# keep_failed DIR: DIR is removed when the script passes; a failed one keeps it, for its logs.
keep_failed() { at_exit remove_if_passed "$1"; }
remove_if_passed() {
    [ "$exit_status" != 0 ] || { remove_tree "$1"; return; }
    echo "kept for its logs: $1 (remove it with: unshare --map-root-user --map-auto rm -rf $1)" >&2
}
# Run with sudo in a user's clone, a gate gives what root made there back to its owner.
clone=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
if [ "$(id -u)" = 0 ] && [ "$(stat -c %u "$clone")" != 0 ]; then
    at_exit find "$clone" -xdev -uid 0 -exec chown -h "$(stat -c %u:%g "$clone")" {} +
fi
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
# readme_block HEADING [N]: the Nth sh block under the README's HEADING, as written, or without N
# how many there are; a line over 80 columns fails.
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
# quick_start N: the Nth of the Quick start's two commands (1: build and run, 2: the tests); each
# line but the last ends with && or \.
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
# without root a root of SUITE (mmdebstrap --variant, with the options) from the archive this
# machine's apt uses: the point release, its updates and, unless no-security, the security
# archive. Kept as DIR/NAME-CKSUM.EXT, CKSUM naming sources and options; sets $tarball.
tarball() {
    local dir=$1 name=${2%%.*} ext=${2#*.} suite=$3 sources uris
    local options=(--variant="$4" --dpkgopt=force-unsafe-io)
    # shellcheck disable=SC2016 # apt's own placeholders
    uris=$(apt-get indextargets --format '$(RELEASE) $(REPO_URI)' | sort -u)
    [ -n "$uris" ] || die "new root: this machine's apt has no lists to take the archive from" \
        "(run apt-get update)"
    sources="deb $(awk '$1 !~ /-/ { print $2; exit }' <<<"$uris") $suite main"
    if [ "$suite" = "$unstable" ]; then
        # Unstable's Release here is past its Valid-Until.
        options+=(--aptopt='Acquire::Check-Valid-Until "false"')
    else
        sources+=$'\n'"${sources/ $suite / $suite-updates }"
        [ "$5" = no-security ] || sources+=$'\n'"deb $(awk '$1 ~ /-security$/ { print $2; exit }' \
            <<<"$uris") $suite-security main"
    fi
    shift 5
    options+=("$@")
    tarball=$dir/$name-$(cksum <<<"$sources${options[*]}" | cut -d' ' -f1).$ext
    mkdir -p "$dir"
    # One gate makes it while the others wait; those of other sources or options are of no use.
    (
        flock 9
        find "$dir" -maxdepth 1 -name "$name-*.t*" ! -path "$tarball" -delete
        [ ! -s "$tarball" ] || [ -n "$(find "$tarball" -mtime +6)" ] || exit 0
        echo "making $name from: ${sources//$'\n'/; }"
        mmdebstrap --quiet --mode=unshare "${options[@]}" "$suite" "$dir/$name.new.$ext" - \
            <<<"$sources" && mv "$dir/$name.new.$ext" "$tarball"
    ) 9>"$dir/$name.lock"
}
# root_tarball SUITE [no-security]: apt and the essential packages, for in_new_root, without
# /dev, whose nodes a root made without root cannot unpack; sets $root_tarball and $root_suite.
root_tarball() {
    need mmdebstrap git uidmap mount
    [ "$1" != "$unstable" ] || set -- "$1"
    tarball "$ci_cache" "$1${2:+-$2}-apt.tar" "$1" apt "${2:-}" --skip=output/dev
    root_tarball=$tarball root_suite=$1
}
# Started as root, as CI starts them, the gates run as this ordinary user, with subordinate ids,
# in a clone of HEAD of its own, with only CI and CMAKE_BUILD_PARALLEL_LEVEL passed in.
ci_user=answer-ci
make_ci_user() {
    need passwd uidmap git
    id "$ci_user" >/dev/null 2>&1 || useradd --create-home --shell /bin/bash "$ci_user"
    { grep -q "^$ci_user:" /etc/subuid && grep -q "^$ci_user:" /etc/subgid; } ||
        die "ci: $ci_user has no subordinate ids in /etc/subuid and /etc/subgid"
}
as_ci_user() {
    local home clone config
    make_ci_user
    home=$(getent passwd "$ci_user" | cut -d: -f6)
    clone=$(runuser -u "$ci_user" -- mktemp -d "$home/answer.XXXXXX") config=$(mktemp)
    at_exit rm -rf "$clone" "$config"
    # git reads another user's clone as root given this.
    printf '[safe]\n\tdirectory = *\n' >"$config"
    GIT_CONFIG_GLOBAL=$config git clone --quiet --no-local . "$clone"
    GIT_CONFIG_GLOBAL=$config git -C "$clone" checkout --quiet --detach \
        "$(GIT_CONFIG_GLOBAL=$config git rev-parse HEAD)"
    chown -R "$ci_user:" "$clone"
    (cd "$clone" && runuser -u "$ci_user" -- env -i HOME="$home" USER="$ci_user" \
        LOGNAME="$ci_user" PATH=/usr/bin:/bin TERM=dumb CI="${CI:-}" \
        CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-}" bash -euo pipefail -c "$1")
}
# as_ci_user_if_root ARGUMENT...: started as root, the script runs again so.
as_ci_user_if_root() { [ "$(id -u)" != 0 ] || { as_ci_user "bash .ci/${0##*/} $*"; exit; }; }
# sbuild_tarball SUITE [ports]: a build daemon's chroot in sbuild's place; sets $sbuild_tarball.
# Compressed: sbuild pipes it into tar, which stops at the end-of-archive blocks, and then dies of
# SIGPIPE; a decompressor reads to the end. The ports gate's has no security archive (not always
# built for every architecture at once), the suite's apt solver (sbuild's cross resolver would use
# the machine's), qemu-user, and the build machine's own build-dependencies.
sbuild_tarball() {
    local ports=(--include=apt-utils --include=qemu-user --include=debhelper --include=cmake)
    [ -n "${2:-}" ] || ports=()
    need zstd
    tarball "$HOME/.cache/sbuild" "$1${2:+-$2}-$(dpkg --print-architecture).tar.zst" "$1" buildd \
        "${2:+no-security}" "${ports[@]}"
    sbuild_tarball=$tarball
}
# source_package DIR: the source package of what git tracks, in DIR, with DIR/sbuildrc (so that
# ~/.sbuildrc changes nothing) of $sbuild_config; sets $dsc, $version and $distribution.
source_package() {
    version=$(dpkg-parsechangelog -l debian/changelog -SVersion)
    distribution=$(dpkg-parsechangelog -l debian/changelog -SDistribution)
    copy_tree "$1/answer"
    (cd "$1" && dpkg-source -b answer) >"$1/source.log" 2>&1 ||
        die_showing "$1/source.log" "dpkg-source -b failed"
    dsc=$1/answer_$version.dsc
    echo "${sbuild_config:-}1;" >"$1/sbuildrc"
}
# sbuild_in DIR [SBUILD-OPTION...]: sbuild of $dsc in the chroot sbuild_tarball made last, in
# DIR, whose build.log is its log.
sbuild_in() {
    local dir=$1 status=0 log
    shift && mkdir "$dir"
    (cd "$dir" && SBUILD_CONFIG="${dsc%/*}/sbuildrc" sbuild --chroot-mode=unshare \
        --chroot="$sbuild_tarball" --dist="$distribution" --no-run-piuparts "$@" "$dsc") \
        >"$dir/sbuild.out" 2>&1 || status=$?
    log=$(find "$dir" -maxdepth 1 -name "answer_*.build" ! -name '*Z.build' -printf '%f')
    ln -s "${log:-sbuild.out}" "$dir/build.log"
    [ "$status" = 0 ] && return
    grep -E '\((Failed|Timeout|SEGFAULT|Subprocess aborted|Child aborted)\)' "$dir/build.log" || :
    die_showing "$dir/build.log" "sbuild failed in ${sbuild_tarball##*/}: $dir/build.log"
}
# in_new_root DIR NAME SCRIPT: SCRIPT, run by bash as root in a clone of HEAD at /root/answer, in
# a new root of $root_suite that mmdebstrap makes without root from $root_tarball, with /dev,
# /proc and /sys, and removes after; DIR/NAME.log is its output, $root_seconds its time. A root
# copies in its suite's cache of the packages apt downloads and gives back those it adds: apt
# locks the cache without waiting, so roots at once cannot share one directory. mmdebstrap gives
# a root no FUSE, which reprotest needs: a hook binds in the machine's /dev/fuse where it is open
# to the user, or the node ANSWER_CI_FUSE names.
in_new_root() {
    local dir=$1 name=$2 start=$SECONDS fuse=${ANSWER_CI_FUSE:-/dev/fuse} hooks=()
    local cache=$ci_cache/archives-$root_suite
    # shellcheck disable=SC2016 # expanded by mmdebstrap's hooks, whose $1 is the root
    { [ -c "$fuse" ] && [ -r "$fuse" ] && [ -w "$fuse" ]; } && hooks=(--customize-hook='touch \
        "$1/dev/fuse" && mount --bind "$ANSWER_CI_FUSE" "$1/dev/fuse" &&
        ln -sf ../proc/self/mounts "$1/etc/mtab"')
    mkdir -p "$cache" "$dir/$name.archives" "$dir/$name.tmp"
    chmod o+x "$dir" && chmod 1777 "$dir/$name.tmp" # for mmdebstrap's root, a subordinate id
    git clone --quiet --no-local . "$dir/$name.clone"
    git -C "$dir/$name.clone" checkout --quiet --detach "$(git rev-parse HEAD)"
    # shellcheck disable=SC2016 # the same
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
        die "new root: $name failed in a new $root_suite root (log: $dir/$name.log)"
    fi
    find "$dir/$name.archives" -maxdepth 1 -name '*.deb' -exec mv -n -t "$cache" {} +
    rm -rf "$dir/$name.archives" "$dir/$name.clone" "$dir/$name.tmp"
    root_seconds=$((SECONDS - start))
}
