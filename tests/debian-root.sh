# A fresh, minimal Debian root for a test, made with debootstrap, and a way to
# run commands in it. Sourced, after tests/lib.sh, by tests/fresh-machine,
# tests/fresh-install, tests/repo-check, tests/pacman-check and
# tests/provenance-check:
#
#   . tests/debian-root.sh
#   debian_mirror                the Debian archive this machine's apt uses
#   this_suite                   the code name of the Debian release it runs
#   make_root SUITE [ARCH]       debootstrap --variant=minbase into $root, a
#                                new root each time, for ARCH (another
#                                architecture runs through binfmt_misc and
#                                qemu-user-static)
#   copy_apt_sources SUITE       this machine's apt sources, for SUITE, in $root
#   in_root SCRIPT               runs SCRIPT as root in $root, with a plain
#                                environment
#
# The root lives in a private mount namespace (unshare -m), so /proc, /dev,
# /sys and /tmp mounted for it vanish with it; on the way out, every process
# still running in a root is ended and each root that make_root made (and
# $root, made otherwise) is removed, never while anything is mounted inside
# it (tests/lib.sh's at_exit). Set KEEP=1 to keep them.

# The Debian archive this machine's apt uses (its first source whose address
# ends in /debian), which holds every supported release.
debian_mirror() {
    { cat /etc/apt/sources.list 2>/dev/null || true
      cat /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources 2>/dev/null || true; } |
    awk '/^deb / { for (i = 2; i <= NF; ++i) if ($i ~ /^[a-z]+:\/\/.*\/debian\/?$/) { print $i; exit } }
         /^URIs:/ { for (i = 2; i <= NF; ++i) if ($i ~ /\/debian\/?$/) { print $i; exit } }'
}

root=""
roots=()
remove_root() {
    local made pid
    [ -z "$root" ] || [[ " ${roots[*]} " == *" $root "* ]] || roots+=("$root")
    [ "${#roots[@]}" -gt 0 ] || return 0
    # Whatever still runs in a root (a wineserver, say) is ended first.
    for pid in /proc/[0-9]*; do
        for made in "${roots[@]}"; do
            if [ "$(readlink "$pid/root" 2>/dev/null)" = "$made" ]; then
                kill -9 "${pid#/proc/}" 2>/dev/null || true
            fi
        done
    done
    sleep 1
    for made in "${roots[@]}"; do
        if grep -q " ${made}[/ ]" /proc/self/mountinfo; then
            echo "${0##*/}: something is still mounted in $made; not removing it" >&2
        elif [ "${KEEP:-0}" = 1 ]; then
            echo "${0##*/}: kept $made"
        else
            rm -rf --one-file-system "$made"
        fi
    done
    roots=()
}

make_root() {
    local suite=$1 arch=${2:-} mirror log
    mirror=$(debian_mirror)
    [ -n "$mirror" ] || { echo "${0##*/}: no Debian apt source in /etc/apt" >&2; return 1; }
    root=$(mktemp -d "${TMPDIR:-/var/tmp}/greet-root.XXXXXX")
    roots+=("$root")
    chmod 755 "$root" # apt downloads as the _apt user
    at_exit remove_root
    log=$root.debootstrap.log
    echo "${0##*/}: debootstrap --variant=minbase ${arch:+--arch=$arch }$suite from $mirror"
    if ! debootstrap --variant=minbase ${arch:+--arch="$arch"} "$suite" "$root" "$mirror" >"$log" 2>&1; then
        tail -20 "$log" >&2
        rm -f "$log"
        return 1
    fi
    rm -f "$log"
}

# The code name of the Debian release this machine runs (bookworm, trixie, ...).
this_suite() {
    local suite
    suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
    [ -n "$suite" ] || { echo "${0##*/}: no VERSION_CODENAME in /etc/os-release" >&2; return 1; }
    echo "$suite"
}

# copy_apt_sources SUITE: the root's apt sources are this machine's, with its
# updates and security suites, for the release SUITE.
copy_apt_sources() {
    local suite=$1 from file
    from=$(this_suite) || return 1
    rm -f "$root/etc/apt/sources.list" "$root"/etc/apt/sources.list.d/*
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] && sed "s/\\b$from\\b/$suite/g" "$file" >"$root$file"
    done
    grep -rqw "$suite" "$root/etc/apt/" || { echo "${0##*/}: no apt source for $suite" >&2; return 1; }
}

in_root() {
    unshare -m --propagation private -- /bin/sh -s "$root" "$1" <<'END'
set -e
root=$1
script=$2
mount -t proc proc "$root/proc"
mount -t sysfs -o ro sysfs "$root/sys"
mount --rbind /dev "$root/dev"
mount -t tmpfs tmpfs "$root/tmp"
exec chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 CI=true \
    PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    /bin/bash -euo pipefail -c "$script" </dev/null
END
}
