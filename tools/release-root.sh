# tools/release's way of making a release in a Debian 13 root (tools/root.sh),
# sourced by it once the options, the source and the keys are checked:
#
# - the root holds what the release is made with and what Debian 13 holds
#   anyway (apt, Essential), from the archive as it is now: kept in the
#   cache, and made anew when a package of it has an update in the archive;
# - with --rebuild BUILDINFO, a root of its own, removed afterwards, with
#   exactly the buildinfo's packages at its versions, where the archive (or,
#   with --snapshot, snapshot.debian.org's archive of that moment) has them;
# - the source goes into the root's /build/greet, with its SOURCE_DATE_EPOCH
#   beside it, as a source tarball holds it, and tools/release --here makes the
#   release there, in a /build made afresh; build/dist and build/dist-logs come
#   out;
# - keys and tokens stay here: the release in the root asks this one to sign
#   (host_sign in tools/release), which serves each request with the same
#   tools and signing time as a release made here would.
#
# One release at a time uses the cache; another waits for it.

# The root's architectures: amd64 and the cross builds'.
root_arches() {
    local arches=amd64 package
    for package in "$@"; do
        case $package in *:*) [[ ,$arches, == *,${package#*:},* ]] || arches+=",${package#*:}" ;; esac
    done
    echo "$arches"
}

server=""
work=""
name=""
cleanup() {
    [ -z "$server" ] || kill "$server" 2>/dev/null || true
    [ -z "$work" ] || rm -rf "$work"
    [ -z "$rebuild" ] || [ -z "$name" ] || root_remove "$name"
}
trap cleanup EXIT

mkdir -p -m 0700 "${roots%/*}"
exec {cache_lock}>"${roots%/*}/lock"
if ! flock -n "$cache_lock"; then
    say "waiting for another release, which is using ${roots%/*}"
    flock "$cache_lock"
fi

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
    name=$root_suite-$(printf '%s\n' "${root_sources[@]}" "$arches" "${release_packages[@]}" "${essential_packages[@]}" |
                       sha256sum | cut -c 1-16)
    status=0
    if [ -d "$roots/$name" ]; then
        root_current "$name" || status=$?
        case $status in
        0) ;;
        1) say "the archive has updated packages of the kept Debian 13 root: making it anew" ;;
        *)
            echo "tools/release: warning: cannot reach Debian's archive to tell whether the kept Debian 13" \
                 "root is up to date; making the release in it as it is" >&2
            status=0
            ;;
        esac
    else
        status=1
        say "making the Debian 13 root that releases are made in, kept in $roots (a few minutes, once)"
    fi
    if [ "$status" -ne 0 ]; then
        started_root=$SECONDS
        root_make "$name.new" "$arches" "${release_packages[@]}" "${essential_packages[@]}" >"$logs/root.log" 2>&1 ||
            { tail -n 30 "$logs/root.log" >&2; die "mmdebstrap (the whole log: $logs/root.log)"; }
        # The new root, in place of the old and of any other.
        mapfile -t others < <(cd "$roots" && find . -mindepth 1 -maxdepth 1 ! -name "$name.new" -printf '%P\n')
        root_remove "${others[@]}"
        mv "$roots/$name.new" "$roots/$name"
        say "root ready in $((SECONDS - started_root)) s"
    fi
fi

# The source, as a source tarball holds it, in a /build made afresh, and an
# exchange folder for signing (a plain file of the host user's, were it
# made here, would belong to nobody there).
{ printf '%s\0' "${files[@]}" | tar --null -T - -cf -; } |
    root_run "$name" "rm -rf /build /signer && mkdir -p /build/greet /build/home && tar -xf - -C /build/greet &&
                      echo $epoch >/build/greet/SOURCE_DATE_EPOCH && mkdir -m 0777 /signer" ||
    die "putting the source into the root"

# The signing service, for as long as the release in the root runs.
inner=(tools/release --here ${url:+--url "$url"})
if [ -n "$key$authenticode" ]; then
    exchange=$roots/$name/signer
    mkfifo -m 0666 "$exchange/request" "$exchange/reply"
    work=$(mktemp -d)
    [ -z "$key" ] || inner+=(--signed-by-host openpgp)
    [ -z "$authenticode" ] || inner+=(--signed-by-host authenticode)
    serve() {
        local kind file answer
        while read -r kind file <"$exchange/request"; do
            rm -rf "${work:?}"/*
            cp "$exchange/in" "$work/$file"
            answer=ok
            case $kind in
            openpgp) openpgp_sign "$signed_at" --local-user "$key" --armor --detach-sign --output "$work/signed" -- "$work/$file" ;;
            authenticode) authenticode_sign "$work/$file" "$work/signed" ;;
            rpm) rpm_sign "$signed_at" "$key" "$work/$file" && mv "$work/$file" "$work/signed" ;;
            *) echo "no such signature: $kind" >&2; false ;;
            esac >"$work/log" 2>&1 || answer="signing $file: $(cat "$work/log")"
            [ "$answer" != ok ] || cp "$work/signed" "$exchange/out"
            printf '%s\n' "$answer" >"$exchange/reply"
        done
    }
    serve &
    server=$!
fi

status=0
root_run "$name" "cd /build/greet && $(printf '%q ' "${inner[@]}")" HOME=/build/home "${passed[@]}" || status=$?
# build/dist and the logs, as far as the release in the root made them,
# beside this one's.
out=build/dist-from-root
rm -rf "$dist" "$out"
mkdir "$out"
root_run "$name" 'mkdir -p /build/greet/build && cd /build/greet/build && tar -cf - --ignore-failed-read dist dist-logs 2>/dev/null' |
    tar -xf - -C "$out" || die "taking build/dist out of the root"
[ ! -d "$out/dist" ] || mv "$out/dist" "$dist"
[ ! -d "$out/dist-logs" ] || cp -R "$out/dist-logs/." "$logs/"
rm -rf "$out"
exit "$status"
