# The Debian 13 (trixie) amd64 roots that tools/release makes a release in,
# made with Debian's mmdebstrap and entered with unshare and chroot. Sourced
# by tools/release:
#
#   . tools/root.sh
#   root_host_ready               whether this machine can make and enter roots;
#                                 names what it lacks
#   root_make NAME ARCHES PACKAGE...
#                                 the root NAME in $roots, from the archive as it
#                                 is now: apt and Essential and PACKAGEs, for
#                                 the architectures ARCHES (amd64,arm64,...)
#   root_current NAME             0 when no package of NAME has an update in
#                                 the archive, 1 when one has, 2 when it cannot
#                                 tell (no network)
#   root_run NAME COMMAND [VAR=VALUE...]
#                                 runs the bash COMMAND as root in NAME, with a
#                                 plain environment and VARs, and this
#                                 standard input and output
#   root_remove NAME...
#
# As root, mmdebstrap makes the root in root mode and each command runs in a
# private mount namespace. As another user, it makes it in unshare mode: the
# root's files belong to the user's subordinate ids (/etc/subuid, subgid),
# and each command runs in a user namespace that maps them (unshare
# --map-auto), where the user is root; their files go in and out as tar
# streams, since the host user is nobody in there. Either way the commands
# run in a namespace of their own processes, which ends with them, and the
# host is left as it was: /proc, /dev and /tmp are mounted for the command
# alone.
#
# The roots live in $roots: /var/cache/greet/roots as root, otherwise
# ${XDG_CACHE_HOME:-~/.cache}/greet/roots. It is mode 0777 so that the
# namespace's root may write there; the folder above it is the user's alone
# (0700), and each command reaches it from its working folder, never by
# a path through the user's home.

# Debian 13 and its updates, as every root takes them; --snapshot swaps them
# for snapshot.debian.org's archive of a moment.
root_suite=trixie
root_sources=("deb http://deb.debian.org/debian trixie main"
              "deb http://deb.debian.org/debian trixie-updates main"
              "deb http://deb.debian.org/debian-security trixie-security main")
root_snapshot() {
    root_sources=("deb [check-valid-until=no] http://snapshot.debian.org/archive/debian/$1/ trixie main"
                  "deb [check-valid-until=no] http://snapshot.debian.org/archive/debian/$1/ trixie-updates main"
                  "deb [check-valid-until=no] http://snapshot.debian.org/archive/debian-security/$1/ trixie-security main")
}

if [ "$(id -u)" -eq 0 ]; then
    roots=/var/cache/greet/roots
    root_mode=root
    root_ns=(unshare --mount --propagation private --pid --fork --kill-child)
else
    roots=${XDG_CACHE_HOME:-$HOME/.cache}/greet/roots
    root_mode=unshare
    root_ns=(unshare --user --map-auto --setuid 0 --setgid 0 --mount --pid --fork --kill-child)
fi

root_host_ready() {
    local missing=()
    command -v mmdebstrap >/dev/null || missing+=(mmdebstrap)
    command -v unshare >/dev/null || missing+=("unshare (util-linux)")
    if [ "$root_mode" = unshare ]; then
        command -v newuidmap >/dev/null || missing+=("newuidmap and newgidmap (uidmap)")
        grep -q "^$(id -un):" /etc/subuid 2>/dev/null ||
            missing+=("subordinate user ids for $(id -un) in /etc/subuid (usermod --add-subuids 100000-165535 $(id -un))")
        grep -q "^$(id -gn):\|^$(id -un):" /etc/subgid 2>/dev/null ||
            missing+=("subordinate group ids in /etc/subgid (usermod --add-subgids 100000-165535 $(id -un))")
    fi
    [ "${#missing[@]}" -eq 0 ] && return 0
    printf 'to make the Debian 13 root it releases in, this machine needs:\n' >&2
    printf '  %s\n' "${missing[@]}" >&2
    return 1
}

root_make() {
    local name=$1 arches=$2
    shift 2
    mkdir -p -m 0700 "${roots%/*}"
    mkdir -p "$roots" && chmod 0777 "$roots"
    # The package lists are kept, so that root_current asks the archive for
    # what changed alone.
    mmdebstrap --quiet --variant=apt --mode="$root_mode" --architectures="$arches" \
        ${1:+--include="$(IFS=,; echo "$*")"} --skip=output/dev --skip=cleanup/apt/lists \
        --aptopt='Acquire::Languages "none"' --format=tar "$root_suite" - "${root_sources[@]}" |
        (cd "$roots" && "${root_ns[@]}" /bin/sh -c 'rm -rf "$1" && mkdir "$1" && tar -x -C "$1" && mkdir -p "$1/dev" "$1/proc" "$1/tmp"' sh "$name")
}

root_current() {
    root_run "$1" 'apt-get -q update >/dev/null 2>&1 || exit 2
                   ! apt-get -s -q dist-upgrade | grep -q "^Inst "'
}

root_run() {
    local name=$1 command=$2
    shift 2
    (cd "$roots" && "${root_ns[@]}" /bin/sh -c '
        set -e
        root=$1
        shift
        mount -t proc proc "$root/proc"
        mount --rbind /dev "$root/dev"
        mount -t tmpfs tmpfs "$root/tmp"
        exec /usr/sbin/chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
            PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"' \
        sh "$name" "$@" /bin/bash -euo pipefail -c "$command")
}

root_remove() {
    [ $# -gt 0 ] || return 0
    (cd "$roots" && "${root_ns[@]}" /bin/rm -rf --one-file-system -- "$@")
}
