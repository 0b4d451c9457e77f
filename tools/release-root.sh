# tools/release's way of making a release in a Debian 13 root (tools/root.sh),
# sourced by it once the options, the source and the keys are checked:
#
# - the root holds what the release is made with and what Debian 13 holds
#   anyway (apt, Essential), from the archive as it is now: kept in the
#   cache, never written once made, and made anew when a package of it has
#   an update in the archive (or when the check fails for any reason but a
#   missing network);
# - with --rebuild BUILDINFO, a root of its own, removed afterwards, with
#   exactly the buildinfo's packages at its versions, where the archive (or,
#   with --snapshot, snapshot.debian.org's archive of that moment) has them;
# - the release is made in a box (root_box) on a pristine copy of the root:
#   the source goes into its /build/greet, with its SOURCE_DATE_EPOCH beside
#   it, as a source tarball holds it, tools/release --here makes the release
#   there as the unprivileged 'builder', with no network, and build/dist and
#   build/dist-logs come out as a tar stream, which the host unpacks
#   (tools/exchange.py), taking folders and regular files of checked names
#   alone;
# - keys and tokens stay here: the release in the box asks this one to sign
#   (host_sign in tools/release) through /exchange, two folders of the host's
#   own: it writes data-N and then request-N ("KIND NAME") to
#   /exchange/to-host, and this one answers with reply-N and signed-N in
#   /exchange/from-host, which the box may only read. The host reads nothing
#   there but regular files of the names it chose, signs only the files a
#   release has for that kind (greet.exe and the installer for Authenticode,
#   the RPMs, SHA256SUMS, the source tarball and the pacman packages for
#   OpenPGP), each once, of the right form, and only once it has read it as
#   its installer would and found it the release's own (tools/signable.py:
#   greet's packages at the release's version, the release's greet.exe and
#   installer, a SHA256SUMS of the release's names, the source tarball the
#   host made itself of the same files and time), in a folder of its own
#   outside the root, with the same tools and signing time as a release made
#   here would; a refusal is answered naming the file and what is wrong;
# - with --against DIST, the rebuild is compared with DIST
#   (tools/compare-release), still under the lock;
# - build/dist is replaced under the lock, and only by a complete release
#   (every file SHA256SUMS lists, as it lists it) whose SHA256SUMS is of the
#   release's names and whose source tarball is the host's; build/dist-logs
#   by this release's logs, whether it failed or not.
# - the packages the release was made with are read here, from the root's
#   own dpkg status (tools/buildinfo.py status, buildinfo_depends), which no
#   box can change, and a release whose buildinfo lists others is refused,
#   naming them;
# - with --provenance-key (or --provenance-public), the public key goes in
#   (the release lists it), and with --provenance-key, once the release is
#   out, the provenance is signed here, with those packages and their
#   digests from the kept root's own package lists.
#
# One release at a time uses the cache; another waits for it, naming it, and
# ends at once when killed as it waits.
# Whatever ends this one (a signal, a failure), the box, the signing service
# and every process they started end with it, and the lock is free; its
# temporary files, all in its folder of the cache (root_temporary), are
# removed, and when it was killed with KILL, by the next release. Every wait
# on another process is bounded: the box by --timeout, the other commands
# in the root's namespaces by root_ns, each signature by bounded.

# The root's architectures: amd64 and the cross builds'.
root_arches() {
    local arches=amd64 package
    for package in "$@"; do
        case $package in *:*) [[ ,$arches, == *,${package#*:},* ]] || arches+=",${package#*:}" ;; esac
    done
    echo "$arches"
}

work=$(mktemp -d)
logs_shown=build/dist-logs
name=""
run=""
service=""
shown=()
waiting=""
locked=""
# The terminal's settings, as they are after the release whatever it did.
terminal=""
[ ! -t 0 ] || terminal=$(stty -g 2>/dev/null) || terminal=""
# What boxes left beside the roots (a box that this shell became, a box
# killed): their upper layers are the subordinate ids', removed in there.
remove_boxes() {
    local box
    for box in "$base"/box.*; do
        [ -e "$box" ] || continue
        root_ns rm -rf --one-file-system -- "${box##*/}" </dev/null 2>/dev/null || true
        rm -rf "$box" 2>/dev/null || true
    done
}
cleanup() {
    local status=$?
    trap - EXIT INT TERM HUP
    [ -z "$service" ] || kill "$service" 2>/dev/null || true
    [ -z "$waiting" ] || kill "$waiting" 2>/dev/null || true
    [ -z "${root_pid:-}" ] || kill -KILL "$root_pid" 2>/dev/null || true
    [ "${#shown[@]}" -eq 0 ] || kill "${shown[@]}" 2>/dev/null || true
    wait 2>/dev/null || true
    # (Set only when changed: a release in the background may read them, and
    # setting them would stop it.)
    [ -z "$terminal" ] || [ "$(stty -g 2>/dev/null)" = "$terminal" ] || stty "$terminal" 2>/dev/null || true
    if [ -n "$run" ]; then
        root_ns find "${run##*/}/to-host" -mindepth 1 -delete </dev/null 2>/dev/null || true
        rm -rf "$run"
    fi
    [ -z "$rebuild" ] || [ -z "$name" ] || root_remove "$name" 2>/dev/null || true
    # What the host signed and refused, its own account, after the box's logs.
    [ "$logs" != "$logs_shown" ] || [ ! -f "$work/signing.log" ] || cp "$work/signing.log" "$logs/signing.log"
    # (Only under the lock: the boxes beside the roots are those of the
    # release that holds it, while this one waits.)
    [ -z "$locked" ] || remove_boxes
    # ($work and $host_logs are in it.)
    rm -rf "$TMPDIR"
    exit "$status"
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

# The lock, and who holds it: this release's process, since when, and where.
lock=$cache/base.lock
exec {cache_lock}<>"$lock"
if ! flock -n "$cache_lock"; then
    say "waiting for another release, which is using $base: $(head -c 300 "$lock" | tr -d '\0')"
    # Waited for in the background, since a signal that comes while flock
    # runs in the foreground is taken only once it ends: once the other
    # release has ended.
    flock "$cache_lock" &
    waiting=$!
    wait "$waiting"
    waiting=""
fi
printf 'tools/release, process %s, since %s, in %s\n' "$$" "$(date -u '+%Y-%m-%d %H:%M:%S UTC')" "$PWD" >"$lock"
locked=1
# What a release killed left: a root half made or half removed, a box's
# mount point, an exchange.
for entry in "$base"/*.new "$base"/*.old-* "$base"/box.* "$base"/run.* "$base"/rebuild-*; do
    [ -e "$entry" ] || continue
    case $entry in
    */run.*) root_ns find "${entry##*/}/to-host" -mindepth 1 -delete </dev/null 2>/dev/null || true; rm -rf "$entry" ;;
    */box.*) ;;
    *) mv -T -- "$entry" "$entry.old-$$" 2>/dev/null; root_ns rm -rf --one-file-system -- "${entry##*/}.old-$$" </dev/null || true ;;
    esac
done
remove_boxes
# This release's logs, in place of the last one's.
mkdir -p build
rm -rf "$logs_shown"
mkdir "$logs_shown"
cp -R "$host_logs/." "$logs_shown/"
logs=$logs_shown

if [ -n "$rebuild" ]; then
    [ -z "$snapshot" ] || root_snapshot "$snapshot"
    # The listed packages, "name[:arch]=version" a line, each a Debian
    # package name and version (tools/buildinfo.py refuses anything else).
    mkdir -p "$logs"
    /usr/bin/python3 tools/buildinfo.py list "$rebuild" >"$logs/rebuild-wanted" || die "$rebuild cannot be rebuilt from"
    mapfile -t wanted <"$logs/rebuild-wanted"
    name=rebuild-$$-$(date +%s)
    say "making a Debian 13 root with the packages of ${rebuild##*/} (a few minutes)"
    started_root=$SECONDS
    root_make "$name" "$(root_arches "${wanted[@]%%=*}")" >"$logs/root.log" 2>&1 ||
        { tail -n 30 "$logs/root.log" >&2; die "mmdebstrap (the whole log: $logs/root.log)"; }
    # Each package at its version, or, where the archive has moved on, the
    # archive's, named; then the root holds exactly those (tools/rebuild.sh).
    . tools/rebuild.sh
    rebuild_install "$name" "$logs/rebuild-wanted" "$logs/rebuild-moved" >>"$logs/root.log" 2>&1 ||
        { tail -n 30 "$logs/root.log" >&2; die "installing the buildinfo's packages (the whole log: $logs/root.log)"; }
    moved=$(cat "$logs/rebuild-moved")
    if [ -n "$moved" ]; then
        {
            echo "tools/release: the archive no longer has these versions, so the archive's are installed:"
            sed 's/^/  /' <<<"$moved"
            echo "tools/release: for exactly the buildinfo's, take them from snapshot.debian.org's archive of a" \
                 "moment when it had them: tools/release --rebuild ${rebuild##*/} --snapshot YYYYMMDDTHHMMSSZ"
        } >&2
    else
        say "every package at the buildinfo's version"
    fi
    say "root ready in $((SECONDS - started_root)) s"
else
    # The root's name says what it is made of: another list of packages or
    # of sources is another root.
    arches=$(root_arches "${release_packages[@]}")
    name=$root_suite-$(printf '%s\n' "${root_sources[@]}" "$arches" "${root_box_packages[@]}" "${release_packages[@]}" \
                                     "${essential_packages[@]}" | sha256sum | cut -c 1-16)
    status=0
    if [ -d "$base/$name" ]; then
        root_current "$name" >"$logs/root-current.log" 2>&1 || status=$?
        case $status in
        0) ;;
        1) say "the archive has updated packages of the kept Debian 13 root: making it anew" ;;
        2)
            echo "tools/release: warning: cannot reach Debian's archive to tell whether the kept Debian 13" \
                 "root is up to date; making the release in it as it is" >&2
            status=0
            ;;
        *)
            echo "tools/release: warning: the check of the kept Debian 13 root failed, so it is made anew:" >&2
            tail -n 5 "$logs/root-current.log" | sed 's/^/  /' >&2
            ;;
        esac
    else
        status=1
        say "making the Debian 13 root that releases are made in, kept in $base (a few minutes, once)"
    fi
    if [ "$status" -ne 0 ]; then
        started_root=$SECONDS
        root_make "$name" "$arches" "${release_packages[@]}" "${essential_packages[@]}" >"$logs/root.log" 2>&1 ||
            { tail -n 30 "$logs/root.log" >&2; die "mmdebstrap (the whole log: $logs/root.log)"; }
        # The new root, in place of the old and of any other.
        mapfile -t others < <(cd "$base" && find . -mindepth 1 -maxdepth 1 -type d ! -name "$name" -printf '%P\n')
        root_remove "${others[@]}"
        say "root ready in $((SECONDS - started_root)) s"
    fi
fi

# The signing service, for as long as the release in the box runs: it polls
# for request-1, request-2, ... and answers each (see above), and ends when
# this tools/release does, however it ends.
signable() {
    case $1 in
    authenticode) [ -n "$authenticode" ] && { [ "$2" = greet.exe ] || [ "$2" = "greet-$version-windows-x86.msi" ]; } ;;
    rpm) [ -n "$key" ] && [[ " ${release_rpms[*]} " == *" $2 "* ]] ;;
    openpgp) [ -n "$key" ] && { [ "$2" = SHA256SUMS ] || [ "$2" = "greet-$version.tar.gz" ] ||
                                [[ " ${release_pacman[*]} " == *" $2 "* ]]; } ;;
    *) false ;;
    esac
}
host_signed() {
    case $1 in
    openpgp) openpgp_sign "$signed_at" --local-user "$key" --armor --detach-sign --output "$3" -- "$2" ;;
    authenticode) authenticode_sign "$2" "$3" ;;
    rpm) rpm_sign "$signed_at" "$key" "$2" && mv "$2" "$3" ;;
    esac
}
# bounded SECONDS COMMAND...: COMMAND (a function, say), in a process group
# of its own, ended with all it started once it has run SECONDS, saying so:
# a signing tool that waits (a pinentry, a token, a time-stamp server) waits
# no longer than the box does for its answer.
bounded() {
    local seconds=$1 pid waited=0 status=0
    shift
    set -m
    "$@" &
    pid=$!
    set +m
    while kill -0 "$pid" 2>/dev/null && [ "$waited" -lt $((seconds * 50)) ]; do
        sleep 0.02
        waited=$((waited + 1))
    done
    if kill -0 "$pid" 2>/dev/null; then
        kill -KILL -- "-$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        echo "ended after $seconds s" >&2
        return 1
    fi
    wait "$pid" || status=$?
    return "$status"
}
exchange() { /usr/bin/python3 tools/exchange.py "$@"; }
# known KIND NAME FILE: FILE, sent by the box as NAME, is the release's own
# (tools/signable.py), read as its installer reads it, with the host's own
# source tarball and CMakeLists.txt's facts.
known() {
    /usr/bin/python3 tools/signable.py "$1" "$2" "$3" "$version" "$maker" "$description" \
        "$work/source/greet-$version.tar.gz" "$work/source/names"
}
serve() {
    local n=1 status kind file extra answer signed=" " in=$run/to-host out=$run/from-host
    while kill -0 "$$" 2>/dev/null; do
        status=0
        exchange read "$in" "request-$n" 256 >"$work/request" 2>"$work/refused" || status=$?
        if [ "$status" -eq 3 ]; then
            sleep 0.1
            continue
        fi
        kind="" file="" extra=""
        [ "$status" -ne 0 ] || read -r kind file extra <"$work/request" || true
        if [ "$status" -ne 0 ]; then
            answer="refused: $(cat "$work/refused")"
        elif [ -n "$extra" ] || ! signable "$kind" "$file"; then
            answer="refused: a release has no $kind signature of ${file:-that}"
        elif [[ $signed == *" $kind:$file "* ]]; then
            answer="refused: a release has one $kind signature of $file, made already"
        else
            rm -rf "$work/sign"
            mkdir "$work/sign"
            if ! exchange read "$in" "data-$n" $((1 << 31)) >"$work/sign/$file" 2>"$work/refused" ||
               ! exchange form "$kind" "$file" "$work/sign/$file" 2>"$work/refused" ||
               ! known "$kind" "$file" "$work/sign/$file" 2>"$work/refused"; then
                answer="refused $file: $(cat "$work/refused")"
            elif ! bounded 50 host_signed "$kind" "$work/sign/$file" "$work/sign/signed" >"$work/sign.log" 2>&1; then
                answer="signing $file: $(cat "$work/sign.log")"
            else
                answer=ok
                signed+="$kind:$file "
                cp "$work/sign/signed" "$out/signed-$n"
            fi
        fi
        # The request's words are the box's: escaped, as its output is.
        printf '%s %s: %s\n' "$kind" "$file" "$answer" | exchange text >>"$work/signing.log"
        printf '%s\n' "$answer" >"$out/reply-$n.new"
        mv "$out/reply-$n.new" "$out/reply-$n"
        n=$((n + 1))
    done
}

# The exchange: to-host, which the box writes, from-host, which it reads.
run=$(mktemp -d "$base/run.XXXXXX")
chmod 0755 "$run"
mkdir "$run/to-host" "$run/from-host"
chmod 0777 "$run/to-host"
printf '%s\0' "${files[@]}" | tar --null -T - -cf "$work/source.tar"
# The source tarball, made here of the same files and time as the release in
# the box makes it (source_tarball, in tools/release): the box's is signed
# and taken out only when it is the same bytes.
mkdir "$work/source"
source_tarball "$work/source/greet-$version.tar.gz" || die "making the source tarball"
# The files every release has, which its SHA256SUMS lists: for each of its
# architectures, and of all.
for row in "${linux_rows[@]}"; do
    IFS=: read -r _ arch deb _ _ <<<"$row"
    printf '%s\n' "greet-$version-Linux-$arch.tar.gz" "greet_${version}_$deb.deb"
done >"$work/source/names"
printf '%s\n' "${release_rpms[@]}" "${release_pacman[@]}" "greet-$version-windows-x86.zip" \
    "greet-$version-windows-x86.msi" "greet-$version.tar.gz" "greet-$version.buildinfo" \
    "greet-$version.spdx.json" "greet-$version.cdx.json" >>"$work/source/names"
maker=$(project_maker)
description=$(project_description)
inner=(tools/release --here ${url:+--url "$url"})
[ -z "$key" ] || inner+=(--signed-by-host openpgp)
[ -z "$authenticode" ] || inner+=(--signed-by-host authenticode)
# The provenance's public key, which the release lists: a PEM of base64
# lines alone (checked in tools/release), written into the box by its command.
if [ -n "$provenance_public" ]; then
    inner+=(--provenance-public /build/provenance.pub)
    provenance_in_box="printf '%s\n' $(printf '%q' "$provenance_public") >/build/provenance.pub &&"
fi
if [ -n "$key$authenticode" ]; then
    serve {cache_lock}>&- &
    service=$!
fi
# The box's standard output and error, a stranger's text: pipes to this
# shell, shown line by line with every control character escaped, so that
# no escape sequence reaches the terminal and no process of the box holds it,
# and each line after "box| ", which no line of the host's own starts with,
# so that none of the box's passes for the host's.
mkfifo "$work/box-out" "$work/box-err"
exchange text 'box| ' <"$work/box-out" {cache_lock}>&- &
shown+=($!)
exchange text 'box| ' <"$work/box-err" >&2 {cache_lock}>&- &
shown+=($!)
# The release, in a box of its own; then build/dist and its logs as a tar
# stream, once every process of the build has ended.
(
    root_ns_exec=1
    root_ns_timeout=$timeout
    root_box --exchange "${run##*/}" "$name" "mkdir -p /build/greet /build/home && tar -xf - -C /build/greet &&
        ${provenance_in_box:-}
        echo $epoch >/build/greet/SOURCE_DATE_EPOCH
        status=0
        (cd /build/greet && exec $(printf '%q ' "${inner[@]}") </dev/null) || status=\$?
        kill -KILL -1 2>/dev/null || true
        cd /build/greet/build 2>/dev/null && tar -cf /exchange/to-host/out.tar --ignore-failed-read dist dist-logs 2>/dev/null || true
        exit \$status" "${passed[@]}"
) <"$work/source.tar" >"$work/box-out" 2>"$work/box-err" {cache_lock}>&- &
root_pid=$!
box_started=$SECONDS
status=0
if [ -n "$service" ]; then
    ended=""
    wait -n -p ended "$root_pid" "$service" || status=$?
    if [ "$ended" = "$service" ]; then
        kill -KILL "$root_pid" 2>/dev/null || true
        wait "$root_pid" || true
        service=""
        die "the signing service ended while the release ran, so nothing was signed after it"
    fi
    kill "$service" 2>/dev/null || true
    wait "$service" || true
    service=""
else
    wait "$root_pid" || status=$?
fi
root_pid=""
wait "${shown[@]}" || true
shown=()
[ "$status" -ne 137 ] || [ $((SECONDS - box_started)) -lt "$timeout" ] ||
    die "the release in the box ran longer than $timeout s, and was ended (tools/release --timeout SECONDS)"

# build/dist and the logs, as far as the release in the box made them:
# folders and regular files of checked names, and build/dist only when the
# release is complete.
out=build/dist-from-root
rm -rf "$out"
echo "the box left no build/dist" >"$work/refused"
exchange read "$run/to-host" out.tar $((4 << 30)) >"$work/out.tar" 2>>"$work/refused" &&
    exchange untar "$work/out.tar" "$out" dist-logs 2>"$work/refused" ||
    { rm -rf "$out"; die "taking build/dist out of the box: $(tail -n 3 "$work/refused")"; }
[ ! -d "$out/dist-logs" ] || cp -R "$out/dist-logs/." "$logs/"
if [ "$status" -eq 0 ]; then
    [ -f "$out/dist/SHA256SUMS" ] && exchange form openpgp SHA256SUMS "$out/dist/SHA256SUMS" 2>"$work/refused" &&
        (cd "$out/dist" && sha256sum -c --quiet --strict SHA256SUMS) >"$work/refused" 2>&1 ||
        { rm -rf "$out"; die "the release in the box is not complete: $(cat "$work/refused")"; }
    # And it holds nothing else: each file is SHA256SUMS or one it lists, or,
    # signed, SHA256SUMS's or the source tarball's .asc or a pacman package's
    # .sig; no link, and no folder but those of files it lists.
    listed=$(cut -c 67- "$out/dist/SHA256SUMS")
    unlisted=()
    while IFS= read -r file; do
        named=$file
        case $key:$file in
        ?*:SHA256SUMS.asc | ?*:"greet-$version.tar.gz.asc" | ?*:*.pkg.tar.zst.sig) named=${file%.*} ;;
        esac
        if [ -d "$out/dist/$file" ] && [ ! -L "$out/dist/$file" ]; then
            # A folder of files it lists (winget/, aur/greet-bin/).
            [[ $'\n'$listed == *$'\n'"$file/"* ]] || unlisted+=("$file")
        elif [ -L "$out/dist/$file" ] || [ ! -f "$out/dist/$file" ] ||
            { [ "$named" != SHA256SUMS ] && ! grep -qxF -- "$named" <<<"$listed"; }; then
            unlisted+=("$file")
        fi
    done < <(cd "$out/dist" && find . -mindepth 1 -printf '%P\n')
    [ "${#unlisted[@]}" -eq 0 ] ||
        { rm -rf "$out"; die "the release in the box is refused: it holds ${unlisted[*]}, which SHA256SUMS does not list"; }
    # Its SHA256SUMS lists the release's own names, and its source tarball is
    # the host's, as the signing service would have them.
    for file in SHA256SUMS "greet-$version.tar.gz"; do
        echo "it has no $file" >"$work/refused"
        [ -f "$out/dist/$file" ] && known openpgp "$file" "$out/dist/$file" 2>"$work/refused" ||
            { rm -rf "$out"; die "the release in the box is refused: $(cat "$work/refused")"; }
    done
    # What the release was made with, as this machine reads it from the
    # root's own dpkg status, which no box can change: the buildinfo, the
    # box's word, must list exactly that.
    mkdir "$work/dpkg"
    /usr/bin/python3 tools/buildinfo.py status "$base/$name" "$work/dpkg" 2>"$work/refused" &&
        buildinfo_depends --admindir "$work/dpkg" "${release_packages[@]}" "${essential_packages[@]}" \
            >"$work/packages" 2>>"$work/refused" ||
        { rm -rf "$out"; die "reading the packages of the root $name: $(cat "$work/refused")"; }
    /usr/bin/python3 tools/buildinfo.py same "$out/dist/greet-$version.buildinfo" "$work/packages" 2>"$work/refused" ||
        { rm -rf "$out"; die "the release in the box is refused: $(cat "$work/refused")"; }
    rm -rf build/dist.old
    [ ! -e "$dist" ] || mv -T "$dist" build/dist.old
    mv -T "$out/dist" "$dist"
    rm -rf build/dist.old
fi
rm -rf "$out"
[ "$status" -ne 0 ] || [ -z "$provenance_key" ] || provenance "$work/packages" root_box "$name" 'xargs apt-cache show'
# With --against, the rebuild compared with the published release, its
# signatures set aside (tools/compare-release).
[ "$status" -ne 0 ] || [ -z "$against" ] || tools/compare-release "$against" "$dist" || status=$?
exit "$status"
