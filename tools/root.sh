# The Debian 13 (trixie) amd64 roots that tools/release makes a release in,
# made with Debian's mmdebstrap, and the box that every command in them runs
# in. Sourced by tools/release:
#
#   . tools/root.sh
#   root_host_ready               whether this machine can make roots and the
#                                 box; names what it lacks, or why the box
#                                 cannot be made (as root, first gives root
#                                 subordinate ids when it has none)
#   root_make NAME ARCHES PACKAGE...
#                                 the root NAME in $base, from the archive as it
#                                 is now: apt and Essential and PACKAGEs, for
#                                 the architectures ARCHES (amd64,arm64,...),
#                                 and the box's user 'builder' (uid 1000);
#                                 made as NAME.new, held by its lock
#                                 (NAME.new.lock) until it is whole, with or
#                                 without the cache's lock
#   root_current NAME             0 when no package of NAME has an update in
#                                 the archive, 1 when one has, 2 when the
#                                 archive cannot be reached; anything else
#                                 (a root that is broken, say) is a failure
#   root_run NAME COMMAND [VAR=VALUE...]
#                                 while NAME is being made: the bash COMMAND as
#                                 the root's root, with the network, changing
#                                 the root itself
#   root_box [--net] [--as-root] [--exchange DIR] [--timeout SECONDS] [--exec]
#            NAME COMMAND [VAR=VALUE...]
#                                 the bash COMMAND in a pristine copy of NAME,
#                                 as 'builder' (or the box's root), with this
#                                 standard input and output, ended after
#                                 SECONDS (600 unless given); the copy is gone
#                                 when it ends, or, with --exec, where this
#                                 shell becomes the box, once root_sweep_boxes
#                                 runs
#   root_read NAME PATH           the file PATH of the pristine root NAME, on
#                                 standard output (its apt lists, say)
#   root_remove NAME...
#   root_sweep                    what a release or root_make that was killed
#                                 left in $base: a root half made (that no
#                                 live root_make holds) or half removed, a
#                                 box's folder, an exchange; under the cache's
#                                 lock, which tools/release holds
#   root_sweep_boxes              the boxes' folders left beside the roots
#   root_temporary                TMPDIR, exported: a folder of this shell's
#                                 own in $cache/tmp, for every temporary file
#                                 of the release and of what it runs; and
#                                 those of shells that ended (killed,
#                                 say) removed
#
# Whoever runs it, root included, no process of a root runs as a user of this
# machine: each runs in a user namespace whose root is the caller's first
# block of subordinate ids (/etc/subuid, /etc/subgid), so
# that the root's files belong to those ids, and the caller's own id is not
# mapped in there at all.
#
# A kept root is never written once it is made: mmdebstrap makes it as
# NAME.new, which becomes NAME when it is whole (so a NAME is always complete),
# and a root is removed by renaming it first. root_box takes it as the
# read-only lower layer of an overlay whose upper layer is a folder of the box
# beside the roots (removed when it ends),
# so nothing a command does there outlives it, the staleness check included.
# The box: namespaces of its own for users, mounts, processes, IPC, the host
# name and (but with --net) the network, where only loopback is; the root
# pivoted into, with the machine's file system detached; /proc with the
# kernel's command line, keys and the like masked; a /dev of its own of
# null, zero, full, random, urandom and tty, a private devpts, /dev/shm and
# /tmp as tmpfs of a bounded size (64 MiB, 1 GiB); each process bounded in
# processes, address space, file size and open files (root_box_limits); no descriptor beyond
# standard input, output and error; a
# session of its own (setsid), so no terminal is the box's; an empty session
# keyring of its own; and the command as
# the unprivileged 'builder', with no capabilities and no_new_privs, who
# cannot change the root's system files. With --exchange DIR, DIR/to-host is
# the box's /exchange/to-host, and DIR/from-host its /exchange/from-host,
# read-only. Each box and each mmdebstrap runs in a process group of its own,
# and is killed when the shell that started it ends, however it ends, or
# when it has run longer than it may (root_ns: ten minutes unless the
# caller says, an hour to make a root, 15 s for root_host_ready's probe of
# the box, which unshare may wait on for ever in a plain chroot, say).
# The upper layer is on the
# disk, so bounded by no size of its own but each file's: a bound in all
# would take a file system of the box's own (a tmpfs, which
# Installed-Size forbids, or an image or quota that only the machine's root
# may make).
#
# The roots live in $base: /var/cache/greet/base as root, otherwise
# ${XDG_CACHE_HOME:-~/.cache}/greet/base. It is mode 0777 so that the
# namespace's root may make roots there; the folder above it ($cache) is the
# user's alone (0700), both set on every run, and each command reaches $base
# from its working folder, never by a path through the user's home.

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
# What the box itself needs in every root: umount, to detach the machine's
# file system once the root is pivoted into.
root_box_packages=(mount)
# The bounds of each process of a box (bash's ulimit, which sets the soft
# and the hard limit): a thousand processes of the box's user (counted in
# its user namespace, so they are the box's alone), 4 GiB of address space,
# files of 2 GiB, 4096 open files, no core dumps. A release's peak is some
# 30 processes, a compiler's 100 MB or so, apt's cache of the root's indexes
# 200 MB (root_current), a few dozen open files. No cgroup: where none is
# delegated (as on a cgroup v1 machine) the box cannot have one, and these
# bound each process, not the box's memory or disk in all.
root_box_limits="-u 1024 -v $((4 << 20)) -f $((2 << 20)) -n 4096 -c 0"
# The subordinate ids root is given when it has none: a block above those
# that useradd hands out (login.defs' SUB_UID_MAX).
root_subids=1879048192-1879113727

if [ "$(id -u)" -eq 0 ]; then
    cache=/var/cache/greet
else
    cache=${XDG_CACHE_HOME:-$HOME/.cache}/greet
fi
base=$cache/base

# root_ns [--timeout SECONDS] [--exec] [NAMESPACE...] COMMAND...: COMMAND as
# the namespace's root (the first subordinate ids), in namespaces of its own
# for mounts and processes (and each NAMESPACE, --net say), in a session of
# its own, killed with everything it started when the calling shell ends: unshare
# dies with the shell, and the namespace's first process with unshare (its
# parent-death signal is set again in there, since unshare's change to the
# namespace's root clears the one --kill-child sets). $base is
# its /mnt and its working folder, since the namespace's root may not pass
# through the folders above it.
# root_ids FILE: the caller's first block of subordinate ids in FILE, as
# unshare maps it to the namespace's 0 and up (--map-auto would do, but
# util-linux 2.38 takes an entry whose name is not a number for uid 0's).
root_ids() {
    awk -F : -v name="$(id -un)" -v id="$(id -u)" '($1 == name || $1 == id) && $3 > 0 { print $2 ",0," $3; exit }' "$1"
}

# An empty session keyring of its own for every process of a root, joined
# (keyctl's KEYCTL_JOIN_SESSION_KEYRING) before COMMAND runs: the caller's,
# which login and su -l make, may hold secrets, and what a box adds there
# ends with it.
root_keyring='import ctypes, os, sys
long = ctypes.c_long
libc = ctypes.CDLL(None, use_errno=True)
if libc.syscall(long(250), long(1), ctypes.c_void_p(None)) < 0:
    sys.exit("cannot join a session keyring of its own: " + os.strerror(ctypes.get_errno()))
os.execvp(sys.argv[1], sys.argv[1:])'

root_ns() {
    local namespaces=() seconds=600 become="" started=$SECONDS
    while [[ $1 == --* ]]; do
        case $1 in
        --timeout) seconds=$2; shift ;;
        --exec) become=1 ;;
        *) namespaces+=("$1") ;;
        esac
        shift
    done
    # Killed once it has run --timeout SECONDS (status 137, as killed, and
    # said), 600 unless given, and with the calling shell still: no wait on
    # it is for ever. timeout leads the session, and kills its process group
    # whole: an id-map helper that unshare started and left waiting ends
    # with it.
    local command=(setpriv --pdeathsig KILL setsid timeout -s KILL "$seconds"
                   setpriv --pdeathsig KILL /usr/bin/python3 -c "$root_keyring"
                   env -i HOME=/ PATH=/usr/sbin:/usr/bin:/sbin:/bin
                   unshare --user --map-users="$(root_ids /etc/subuid)" --map-groups="$(root_ids /etc/subgid)"
                   --setuid 0 --setgid 0 --mount --propagation unchanged
                   --pid --fork --kill-child "${namespaces[@]}"
                   /bin/sh -c 'mount --no-canonicalize --bind . /mnt && cd /mnt &&
                               exec setpriv --pdeathsig KILL "$@"' sh "$@")
    # With --exec, this shell becomes the namespace (for a box run in the
    # background); otherwise the shell waits for it, in a way that a signal
    # interrupts, and root_pid names it meanwhile.
    if [ -n "$become" ]; then
        cd "$base" && exec "${command[@]}"
    fi
    (cd "$base" && exec "${command[@]}") <&0 &
    root_pid=$!
    local status=0
    wait "$root_pid" || status=$?
    root_pid=""
    [ "$status" -ne 137 ] || [ $((SECONDS - started)) -lt "$seconds" ] ||
        echo "tools/root.sh: $1 ran longer than $seconds s in the root's namespaces, and was ended" >&2
    return "$status"
}

# root_temporary: a shell's folder is named by its process id and start
# time (/proc/PID/stat), so that another's is told from it whatever ended
# it, and no lock is needed: it is made before the cache's lock is taken.
root_started() {
    local stat fields
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
    read -ra fields <<<"${stat##*) }"
    echo "${fields[19]}"
}
root_temporary() {
    local folder pid
    mkdir -p "$cache/tmp"
    chmod 0700 "$cache"
    for folder in "$cache"/tmp/*; do
        [ -e "$folder" ] || continue
        pid=${folder##*/}
        pid=${pid%%-*}
        [[ $pid =~ ^[0-9]+$ ]] && [ "${folder##*/}" = "$pid-$(root_started "$pid")" ] || rm -rf -- "$folder"
    done
    TMPDIR=$cache/tmp/$$-$(root_started $$)
    mkdir -m 0700 "$TMPDIR"
    export TMPDIR
}

root_host_ready() {
    local missing=() why status=0 probe_log
    command -v mmdebstrap >/dev/null || missing+=(mmdebstrap)
    command -v unshare >/dev/null && command -v setpriv >/dev/null || missing+=("unshare and setpriv (util-linux)")
    command -v newuidmap >/dev/null || missing+=("newuidmap and newgidmap (uidmap)")
    if [ "$(id -u)" -eq 0 ] && { ! grep -q '^root:' /etc/subuid 2>/dev/null || ! grep -q '^root:' /etc/subgid 2>/dev/null; }; then
        say "giving root the subordinate ids $root_subids (/etc/subuid, /etc/subgid), which the root's processes run as"
        usermod --add-subuids "$root_subids" --add-subgids "$root_subids" root || missing+=("subordinate ids for root")
    fi
    grep -q "^$(id -un):" /etc/subuid 2>/dev/null ||
        missing+=("subordinate user ids for $(id -un) in /etc/subuid (usermod --add-subuids 100000-165535 $(id -un))")
    grep -q "^$(id -un):" /etc/subgid 2>/dev/null ||
        missing+=("subordinate group ids in /etc/subgid (usermod --add-subgids 100000-165535 $(id -un))")
    if [ "${#missing[@]}" -gt 0 ]; then
        printf 'to make the Debian 13 root it releases in, this machine needs:\n' >&2
        printf '  %s\n' "${missing[@]}" >&2
        return 1
    fi
    mkdir -p "$base"
    chmod 0700 "$cache"
    chmod 0777 "$base"
    # The box, tried: its namespaces, an overlay beside the roots, proc, devpts.
    rm -rf "$base/probe-$$"
    mkdir -m 0777 "$base/probe-$$"
    # Bounded: an id-map helper that never answers, say, in a plain chroot.
    # What it says goes to a file, not a pipe, since such a helper, left
    # when the probe is killed, would hold a pipe open for ever.
    probe_log=$(mktemp)
    root_ns --timeout 15 --net --ipc --uts /bin/sh -ec '
        mkdir "$1/lower" "$1/upper" "$1/work" "$1/root"
        mount -t overlay overlay -o "lowerdir=$1/lower,upperdir=$1/upper,workdir=$1/work" "$1/root"
        mkdir "$1/root/proc" "$1/root/pts"
        mount -t proc proc "$1/root/proc"
        mount -t devpts -o newinstance devpts "$1/root/pts"' sh "probe-$$" >"$probe_log" 2>&1 </dev/null || status=$?
    why=$(head -c 2000 "$probe_log")
    rm -f "$probe_log"
    [ "$status" -ne 137 ] || why="the namespaces were not made within 15 s (unshare waiting on newuidmap?)"
    [ "$status" -eq 0 ] || why=${why:-"unshare failed"}
    # (Where no namespace could be made, nothing was made in one.)
    [ "$status" -eq 137 ] || root_ns --timeout 15 rm -rf --one-file-system -- "probe-$$" </dev/null 2>/dev/null || true
    rm -rf "$base/probe-$$"
    if [ -n "$why" ]; then
        printf 'this machine cannot make the box that a release is made in (user, mount, pid, network, IPC and UTS\n' >&2
        printf 'namespaces, an overlay, proc and devpts in them), so nothing was started:\n' >&2
        printf '  %s\n' "$why" >&2
        printf '(in a container or chroot that forbids user namespaces, use tools/release --here on Debian 13)\n' >&2
        return 1
    fi
}

# root_hold ENTRY: the lock $base/ENTRY.lock taken, on the descriptor
# root_held, or 1 at once when another holds it. A lock's file is removed by
# whoever holds it, so the file locked must still be the one of that name.
root_hold() {
    while :; do
        exec {root_held}>>"$base/$1.lock"
        flock -n "$root_held" || { exec {root_held}>&-; return 1; }
        [ "$(stat -L -c %d:%i "/dev/fd/$root_held")" != "$(stat -c %d:%i "$base/$1.lock" 2>/dev/null)" ] || return 0
        exec {root_held}>&-
    done
}
# root_let_go ENTRY: its lock removed and let go (root_hold's root_held).
root_let_go() {
    rm -f "$base/$1.lock"
    exec {root_held}>&-
}

# NAME.new is held by a lock of its own (NAME.new.lock, root_hold) for as long
# as it is made, however long, so that root_sweep, which may run meanwhile
# in another shell, removes no root that is being made.
root_make() {
    local name=$1 arches=$2 status=0
    shift 2
    local packages=("${root_box_packages[@]}" "$@")
    root_hold "$name.new" || { echo "tools/root.sh: $base/$name.new is being made by another" >&2; return 1; }
    root_making "$name" "$arches" "${packages[@]}" || status=$?
    root_let_go "$name.new"
    return "$status"
}
root_making() {
    local name=$1 arches=$2
    shift 2
    local packages=("$@")
    root_ns rm -rf --one-file-system -- "$name.new" </dev/null
    # The package lists are kept, so that root_current asks the archive for
    # what changed alone.
    root_ns --timeout 3600 mmdebstrap --quiet --variant=apt --mode=unshare --architectures="$arches" \
        --include="$(IFS=,; echo "${packages[*]}")" --skip=output/dev --skip=cleanup/apt/lists \
        --skip=chroot/mount/sys --aptopt='Acquire::Languages "none"' \
        --customize-hook='echo "builder:x:1000:1000:builder:/build/home:/bin/bash" >>"$1/etc/passwd"' \
        --customize-hook='echo "builder:x:1000:" >>"$1/etc/group"' \
        --customize-hook='mkdir -p "$1/build" "$1/exchange/to-host" "$1/exchange/from-host" && chown 1000:1000 "$1/build"' \
        "$root_suite" "$name.new" "${root_sources[@]}" </dev/null || return 1
    root_remove "$name" && mv -T -- "$base/$name.new" "$base/$name"
}

# When apt cannot update, the box tries a connection to each archive its
# sources name (port 80, or 443 for https), 5 s each, in the network apt
# used: none taken is "cannot be reached"; any taken, apt failed otherwise.
root_current() {
    local log status=0 verdict
    log=$(mktemp)
    root_box --net --as-root "$1" 'status=0
        apt-get -q -o APT::Update::Error-Mode=any update 2>&1 || status=$?
        if [ "$status" -eq 0 ]; then
            echo UPDATED && apt-get -s -q dist-upgrade
        else
            archives=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/* 2>/dev/null |
                       grep -oE "https?://[^]/:[:space:]]+" | sed "s|://| |" | sort -u || true)
            reached=""
            while read -r scheme host; do
                port=80
                [ "$scheme" = http ] || port=443
                if [ -n "$host" ] && timeout 5 bash -c "exec 3<>/dev/tcp/\$0/\$1" "$host" "$port" 2>/dev/null; then
                    reached=yes
                    break
                fi
            done <<<"$archives"
            [ -z "$archives" ] || [ -n "$reached" ] || echo UNREACHABLE
            exit "$status"
        fi' </dev/null >"$log" 2>&1 || status=$?
    if grep -qx UPDATED "$log"; then
        if [ "$status" -ne 0 ]; then
            verdict=3
        elif grep -q '^Inst ' "$log"; then
            verdict=1
        else
            verdict=0
        fi
    elif [ "$status" -ne 0 ] && grep -qx UNREACHABLE "$log"; then
        verdict=2
    else
        verdict=3
    fi
    [ "$verdict" -lt 3 ] || tail -n 10 "$log" >&2
    rm -f "$log"
    return "$verdict"
}

root_run() {
    local name=$1 command=$2
    shift 2
    # (apt installing packages from the archive, as mmdebstrap does.)
    root_ns --timeout 3600 /bin/sh -c '
        set -e
        root=$1
        shift
        mount -t proc proc "$root/proc"
        # Not the sticky 1777 of a tmpfs, in which opening a node that is
        # not the folder owner'"'"'s, to write it, is refused.
        mount -t tmpfs -o mode=0755 tmpfs "$root/dev"
        for node in null zero full random urandom; do
            touch "$root/dev/$node" && mount --bind "/dev/$node" "$root/dev/$node"
        done
        mkdir "$root/dev/pts"
        mount -t devpts -o newinstance,ptmxmode=0666 devpts "$root/dev/pts"
        ln -s pts/ptmx "$root/dev/ptmx"
        mount -t tmpfs tmpfs "$root/tmp"
        exec /usr/sbin/chroot "$root" /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
            PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@"' \
        sh "$name" "$@" /bin/bash -euo pipefail -c "$command"
}

# The box's setup, run by the namespace's root with the machine's bash,
# before the root is pivoted into: $1 the root, $2 the box's folder,
# $3 the exchange folder or "", $4 "net" to keep the machine's network, $5 the
# user; then the command and its environment.
root_box_setup='
set -euo pipefail
for fd in $(ls /proc/self/fd); do [ "$fd" -le 2 ] || eval "exec $fd>&-"; done
lower=$1 box=$2 exchange=$3 net=$4 user=$5
shift 5
# The upper layer on the disk the roots are on, not a tmpfs: what the build
# makes there is sized as on any machine'"'"'s disk (CPack counts a folder'"'"'s
# size into a .deb'"'"'s Installed-Size, and a tmpfs folder'"'"'s is not a
# disk'"'"'s), and the box removes it when it ends.
mkdir "$box/upper" "$box/work" "$box/root"
mount -t overlay overlay -o "lowerdir=$lower,upperdir=$box/upper,workdir=$box/work" "$box/root"
root=$box/root
mount -t proc -o nosuid,nodev,noexec proc "$root/proc"
# What a build has no need of in /proc, masked as container runtimes do:
# the kernel'"'"'s command line, memory and symbols, the keys, the sysrq trigger.
for entry in cmdline kcore kallsyms keys key-users sysrq-trigger timer_list sched_debug; do
    [ ! -f "$root/proc/$entry" ] || mount --bind /dev/null "$root/proc/$entry"
done
mount -t tmpfs -o mode=0755,nosuid tmpfs "$root/dev"
for node in null zero full random urandom tty; do
    touch "$root/dev/$node"
    mount --bind "/dev/$node" "$root/dev/$node"
done
mkdir "$root/dev/pts" "$root/dev/shm"
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts "$root/dev/pts"
ln -s pts/ptmx "$root/dev/ptmx"
ln -s /proc/self/fd "$root/dev/fd"
ln -s /proc/self/fd/0 "$root/dev/stdin"
ln -s /proc/self/fd/1 "$root/dev/stdout"
ln -s /proc/self/fd/2 "$root/dev/stderr"
# In memory, so bounded: a build'"'"'s temporary files are a few MB.
mount -t tmpfs -o mode=1777,nosuid,nodev,size=64m tmpfs "$root/dev/shm"
mount -t tmpfs -o mode=1777,nosuid,nodev,size=1g tmpfs "$root/tmp"
if [ -n "$exchange" ]; then
    mount --bind "$exchange/to-host" "$root/exchange/to-host"
    mount --bind "$exchange/from-host" "$root/exchange/from-host"
    mount -o remount,bind,ro,nosuid,nodev,noexec "$root/exchange/from-host"
fi
if [ "$net" != net ] && command -v ip >/dev/null; then ip link set lo up; fi
if [ "$net" = net ]; then cp --remove-destination /etc/resolv.conf "$root/etc/resolv.conf"; fi
mkdir "$root/tmp/.host"
cd "$root"
pivot_root . tmp/.host
cd /
/usr/bin/umount -l /tmp/.host
rmdir /tmp/.host
# The bounds of every process of the box (soft and hard, so that none of it
# may raise them): $root_box_limits.
ulimit '"$root_box_limits"'
# This shell stays the namespace'"'"'s first process, which keeps the signal
# that its end sends it (a change of user would clear it); the command is its
# child, and everything in the box ends with it.
status=0
if [ "$user" = root ]; then
    /usr/bin/env -i HOME=/root TERM=dumb LANG=C.UTF-8 \
        PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin "$@" || status=$?
else
    /usr/bin/setpriv --reuid=1000 --regid=1000 --clear-groups --no-new-privs --inh-caps=-all --bounding-set=-all -- \
        /usr/bin/env -i HOME=/build/home TERM=dumb LANG=C.UTF-8 PATH=/usr/local/bin:/usr/bin:/bin "$@" || status=$?
fi
exit "$status"
'

root_box() {
    local net="" user=builder exchange="" status=0 mountpoint
    local namespaces=(--ipc --uts) bounds=()
    while :; do
        case $1 in
        --net) net=net ;;
        --as-root) user=root ;;
        --exchange) exchange=$2; shift ;;
        --timeout) bounds+=(--timeout "$2"); shift ;;
        --exec) bounds+=(--exec) ;;
        *) break ;;
        esac
        shift
    done
    [ -n "$net" ] || namespaces+=(--net)
    local name=$1 command=$2
    shift 2
    mountpoint=$(mktemp -d "$base/box.XXXXXX")
    chmod 0777 "$mountpoint"
    root_ns "${bounds[@]}" "${namespaces[@]}" /bin/bash -c "$root_box_setup" bash "$name" "${mountpoint##*/}" "$exchange" \
        "$net" "$user" "$@" /bin/bash -euo pipefail -c "$command" || status=$?
    root_ns rm -rf --one-file-system -- "${mountpoint##*/}" </dev/null 2>/dev/null || true
    rm -rf "$mountpoint" 2>/dev/null || true
    return "$status"
}

root_read() {
    root_box "$1" "cat -- $(printf '%q' "$2")" </dev/null
}

root_remove() {
    local name
    for name in "$@"; do
        [ ! -e "$base/$name" ] || mv -T -- "$base/$name" "$base/$name.old-$$" || return 1
        root_ns rm -rf --one-file-system -- "$name.old-$$" </dev/null || return 1
    done
}

# A box's upper layer is the subordinate ids', so removed in there (a box that
# its shell became, a box killed).
root_sweep_boxes() {
    local box
    for box in "$base"/box.*; do
        [ -e "$box" ] || continue
        root_ns rm -rf --one-file-system -- "${box##*/}" </dev/null 2>/dev/null || true
        rm -rf "$box" 2>/dev/null || true
    done
}

root_sweep() {
    local entry
    for entry in "$base"/*.new "$base"/*.new.lock "$base"/*.old-* "$base"/box.* "$base"/run.* "$base"/rebuild-*; do
        [ -e "$entry" ] || continue
        case $entry in
        */run.*) root_ns find "${entry##*/}/to-host" -mindepth 1 -delete </dev/null 2>/dev/null || true; rm -rf "$entry" ;;
        */box.*) ;;
        *.new | *.new.lock)
            entry=${entry%.lock}
            root_hold "${entry##*/}" || continue
            [ ! -e "$entry" ] || { mv -T -- "$entry" "$entry.old-$$" 2>/dev/null
                                   root_ns rm -rf --one-file-system -- "${entry##*/}.old-$$" </dev/null || true; }
            root_let_go "${entry##*/}"
            ;;
        *) mv -T -- "$entry" "$entry.old-$$" 2>/dev/null; root_ns rm -rf --one-file-system -- "${entry##*/}.old-$$" </dev/null || true ;;
        esac
    done
    root_sweep_boxes
}
