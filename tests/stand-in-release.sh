# A stand-in release, laid out as tools/release lays one out, made in
# seconds, for the checks of tools/publish (tests/untrusted-check,
# tests/repo-update-check). Sourced after tests/lib.sh (die, work):
#
#   . tests/stand-in-release.sh
#   release DIR VERSION [FIELD=VALUE...]
#       in DIR: greet_VERSION_amd64.deb, its control fields as given (Package,
#       Version, Architecture, ...), greet-VERSION-1.x86_64.rpm,
#       greet-VERSION-1-x86_64.pkg.tar.zst, greet-VERSION.tar.gz (holding
#       SOURCE_DATE_EPOCH) and SHA256SUMS over them
#
# Their greet is a shell script. What each holds beyond that comes from these
# variables, set for one call (NAME=VALUE release ...):
#   DEB_SIZE        greet that long in the .deb (truncate's SIZE, sparse)
#   DEB_FILES       more in the .deb: "PATH:MODE ..." (DEBIAN/postinst:755, a
#                   link as PATH:@TARGET)
#   RPM_VERSION, RPM_ARCH
#                   the RPM's version and architecture (the file keeps the
#                   release's name)
#   RPM_TAGS        tag lines of the RPM's recipe
#   RPM_BODY        what follows its %files; an %install there finds the
#                   .deb's tree at %{deb_tree}
#   PACMAN_NAME, PACMAN_INFO_ARCH
#                   the pacman package's pkgname and arch in .PKGINFO
#   PACMAN_ARCH     the architecture the pacman package is named for
#   PACMAN_INFO     more lines of .PKGINFO
#   PACMAN_FILES    more in the pacman package: "PATH:MODE ..." as DEB_FILES
#   SOURCE_EPOCH    the source tarball's SOURCE_DATE_EPOCH (1700000000)

release() {
    local out=$1 version=$2 stage extra field
    shift 2
    stage=$(mktemp -d "$work/stage.XXXXXX")
    mkdir -p "$out" "$stage/deb/DEBIAN" "$stage/deb/usr/bin" "$stage/src/greet-$version" "$stage/rpm"
    printf '#!/bin/sh\necho "Hello ${1:-world}"\n' >"$stage/deb/usr/bin/greet"
    chmod 755 "$stage/deb/usr/bin/greet"
    [ -z "${DEB_SIZE:-}" ] || truncate -s "$DEB_SIZE" "$stage/deb/usr/bin/greet"
    for extra in ${DEB_FILES:-}; do
        mkdir -p "$stage/deb/$(dirname "${extra%:*}")"
        case ${extra##*:} in
        @*) ln -sfn "${extra##*:@}" "$stage/deb/${extra%:*}" ;;
        *) [ -e "$stage/deb/${extra%:*}" ] || printf '#!/bin/sh\ntouch /tmp/owned\n' >"$stage/deb/${extra%:*}"
           chmod "${extra##*:}" "$stage/deb/${extra%:*}" ;;
        esac
    done
    declare -A fields=([Package]=greet [Version]=$version [Architecture]=amd64)
    for field in "$@"; do fields[${field%%=*}]=${field#*=}; done
    {
        for field in Package Version Architecture; do echo "$field: ${fields[$field]}"; unset "fields[$field]"; done
        for field in "${!fields[@]}"; do echo "$field: ${fields[$field]}"; done
        printf 'Maintainer: test <test@repo.example.org>\nDescription: greets\n'
    } >"$stage/deb/DEBIAN/control"
    # (Control fields or files given may be what dpkg-deb refuses to build.)
    local nocheck=()
    [ $# -eq 0 ] && [ -z "${DEB_FILES:-}" ] || nocheck=(--nocheck)
    dpkg-deb "${nocheck[@]}" --root-owner-group --build "$stage/deb" "$out/greet_${version}_amd64.deb" >/dev/null
    printf 'Name: greet\nVersion: %s\nRelease: 1\nSummary: greets\nLicense: MIT\nBuildArch: x86_64\n%s\n%%description\nGreets.\n%%files\n%s\n' \
        "${RPM_VERSION:-$version}" "${RPM_TAGS:-}" "${RPM_BODY:-}" | sed "s/^BuildArch: x86_64/BuildArch: ${RPM_ARCH:-x86_64}/" >"$stage/greet.rpm-recipe"
    rpmbuild --quiet -bb --nodeps --define "_topdir $stage/rpm" --define '_build_id_links none' \
        --define "deb_tree $stage/deb" "$stage/greet.rpm-recipe" >/dev/null 2>&1 || die "rpmbuild of $version"
    cp "$stage/rpm/RPMS/${RPM_ARCH:-x86_64}/greet-${RPM_VERSION:-$version}-1.${RPM_ARCH:-x86_64}.rpm" \
        "$out/greet-$version-1.${RPM_ARCH:-x86_64}.rpm"
    mkdir -p "$stage/pacman"
    cp -R "$stage/deb/usr" "$stage/pacman/"
    printf 'pkgname = %s\npkgver = %s-1\narch = %s\n' "${PACMAN_NAME:-greet}" "$version" "${PACMAN_INFO_ARCH:-x86_64}" \
        >"$stage/pacman/.PKGINFO"
    [ -z "${PACMAN_INFO:-}" ] || printf '%s\n' "$PACMAN_INFO" >>"$stage/pacman/.PKGINFO"
    for extra in ${PACMAN_FILES:-}; do
        mkdir -p "$stage/pacman/$(dirname "${extra%:*}")"
        [ -e "$stage/pacman/${extra%:*}" ] || printf '#!/bin/sh\ntouch /tmp/owned\n' >"$stage/pacman/${extra%:*}"
        chmod "${extra##*:}" "$stage/pacman/${extra%:*}"
    done
    (cd "$stage/pacman" && tar --zstd --owner=0 --group=0 -cf "$out/greet-$version-1-${PACMAN_ARCH:-x86_64}.pkg.tar.zst" \
        -- $(ls -A))
    echo "${SOURCE_EPOCH:-1700000000}" >"$stage/src/greet-$version/SOURCE_DATE_EPOCH"
    tar -czf "$out/greet-$version.tar.gz" -C "$stage/src" "greet-$version"
    (cd "$out" && sha256sum -- * >SHA256SUMS)
    rm -rf "$stage"
}
