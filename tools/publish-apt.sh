# The APT repository of a tree, REPO/deb/, for tools/publish, which sources
# it: suite stable, component main, every architecture of the .debs in the
# pool, and the keyring package that tools/publish makes itself. Its checks
# are tools/publish-apt.py's.
#
#   apt_check TREE KEYRING      TREE's deb/ is as an earlier publish made it,
#                               signed by a key of KEYRING
#   apt_take STAGE VERSION      each .deb of the release in STAGE, checked to
#                               be greet VERSION for its name's architecture,
#                               into the new tree's pool (or the same bytes
#                               there already), what was read of it recorded
#                               in $work/apt-read
#   apt_keyring_same            whether the keyring package stays as it is
#                               (keyring_number, the newest version, or empty)
#   apt_keyring                 the keyring package, a new version when what
#                               it installs changes
#   apt_index                   the indexes, each checked against what was
#                               read of its packages, Release, InRelease,
#                               Release.gpg and by-hash/
#   apt_hashed                  the hashed files (by-hash/), a line each
#
# They read tools/publish's variables (new, work, url, contact, homepage,
# time, date, fingerprints, signers), set added=1 when a package is added,
# and die on a refusal or failure.

apt_check() { /usr/bin/python3 tools/publish-apt.py tree "$1" "$2" || exit 1; }

# Each new .deb is read once, all in one run: what was read of it is
# recorded ($work/apt-read), and apt_index checks the index against that.
apt_take() {
    local stage=$1 version=$2 file pool=$new/deb/pool/main/g/greet
    local -a taking=()
    mkdir -p "$pool" || die "cannot write beside $repo"
    for file in "$stage"/greet_*.deb; do
        [ -e "$file" ] || continue
        file=${file##*/}
        if [ -e "$pool/$file" ]; then
            cmp -s "$stage/$file" "$pool/$file" || die "$file is already published with other content"
        else
            taking+=("$file")
        fi
    done
    take_read "$stage" "$pool" publish-apt.py deb "$version" "$work/apt-read" "${taking[@]}"
}

# The keys given, with their own signatures alone: export_keys [--armor] -- FINGERPRINT...
export_keys() { gpg --batch --export --export-options export-minimal "$@"; }

# keyring_files STAGE: what the keyring package installs, but the changelog.
keyring_files() {
    local stage=$1
    mkdir -p "$stage/usr/share/keyrings" "$stage/etc/apt/sources.list.d" \
        "$stage/usr/share/doc/greet-archive-keyring" "$stage/usr/share/lintian/overrides"
    export_keys -- "${fingerprints[@]}" >"$stage/usr/share/keyrings/greet-archive-keyring.gpg"
    printf 'Types: deb\nURIs: %s/deb\nSuites: stable\nComponents: main\nSigned-By: %s\n' \
        "$url" /usr/share/keyrings/greet-archive-keyring.gpg >"$stage/etc/apt/sources.list.d/greet.sources"
    sed "s|@GREET_CONTACT@|$contact|" packaging/copyright >"$stage/usr/share/doc/greet-archive-keyring/copyright"
    # Debian's own archive must not install APT sources; this package is
    # there to do just that, for greet's repository.
    echo 'greet-archive-keyring: package-installs-apt-sources [etc/apt/sources.list.d/greet.sources]' \
        >"$stage/usr/share/lintian/overrides/greet-archive-keyring"
}
# keyring_version STAGE NUMBER: the changelog and control files of version
# NUMBER, and every file's mode and time fixed.
keyring_version() {
    local stage=$1 number=$2
    printf 'greet-archive-keyring (%s) stable; urgency=medium\n\n  * The keys: %s.\n\n -- %s  %s\n' \
        "$number" "${fingerprints[*]}" "$contact" "$(LC_ALL=C date -u -R -d "@$time")" |
        gzip -9n >"$stage/usr/share/doc/greet-archive-keyring/changelog.gz"
    mkdir -p "$stage/DEBIAN"
    echo /etc/apt/sources.list.d/greet.sources >"$stage/DEBIAN/conffiles"
    cat >"$stage/DEBIAN/control" <<END
Package: greet-archive-keyring
Version: $number
Architecture: all
Maintainer: $contact
Installed-Size: 8
Section: misc
Priority: optional
Multi-Arch: foreign
Homepage: $homepage
Description: OpenPGP keys and APT source of greet's package repository
 The keys that sign greet's APT repository, as a keyring that only that
 repository trusts (Signed-By), and the repository itself as an APT source,
 so that apt installs and upgrades greet. Later versions bring new keys
 before the old ones are retired.
END
    chmod -R u=rwX,go=rX "$stage"
    find "$stage" -exec touch -h -d "@$time" {} +
}
# The keyring package: a new version when what it installs changes (its
# changelog aside, which says when). apt_keyring_same sets keyring_number to
# the newest version when that one installs what this publish's would, and
# leaves it empty otherwise; apt_keyring then makes the new one, dated at the
# tree's time.
apt_keyring_same() {
    local keyring_pool=$new/deb/pool/main/g/greet-archive-keyring
    mkdir -p "$keyring_pool"
    keyring_newest=$(cd "$keyring_pool" && ls | sed -n 's/^greet-archive-keyring_\([0-9]*\)_all\.deb$/\1/p' | sort -n | tail -n 1)
    keyring_number=""
    keyring_files "$work/stage"
    if [ -n "$keyring_newest" ]; then
        dpkg-deb -x "$keyring_pool/greet-archive-keyring_${keyring_newest}_all.deb" "$work/newest"
        ! diff -rq -x changelog.gz "$work/stage" "$work/newest" >/dev/null || keyring_number=$keyring_newest
    fi
}
apt_keyring() {
    local keyring_pool=$new/deb/pool/main/g/greet-archive-keyring number=$keyring_number
    if [ -z "$number" ]; then
        number=$((${keyring_newest:-0} + 1))
        keyring_version "$work/stage" "$number"
        SOURCE_DATE_EPOCH=$time dpkg-deb --root-owner-group -Zxz --build "$work/stage" \
            "$keyring_pool/greet-archive-keyring_${number}_all.deb" >/dev/null ||
            die "cannot make the keyring package"
        say "greet-archive-keyring $number: the keys $(printf '%s ' "${fingerprints[@]}")"
    fi
    cp "$keyring_pool/greet-archive-keyring_${number}_all.deb" "$new/greet-archive-keyring.deb"
}

# The indexes: one for each architecture in the pool (each checked to be an
# architecture's name before it names a folder), in name order, with the
# packages for all; the Release over them, signed.
apt_index() {
    local dists=$new/deb/dists/stable arch file index arches_list field
    local -a arches=() release_options=()
    local -A deb_arch=()
    [ ! -d "$dists" ] || mv "$dists" "$work/old/deb/dists/"
    /usr/bin/python3 tools/publish-apt.py arches "$new" >"$work/arches" || exit 1
    while read -r arch file; do
        deb_arch[$file]=$arch
    done <"$work/arches"
    mapfile -t arches < <(awk '$1 != "all" { print $1 }' "$work/arches" | LC_ALL=C sort -u)
    for arch in "${arches[@]}"; do
        index=$dists/main/binary-$arch
        mkdir -p "$index"
        local -a taken=()
        while read -r _ file; do
            case ${deb_arch[$file]} in
            "$arch" | all) taken+=("$file") ;;
            esac
        done <"$work/arches"
        for file in "${taken[@]}"; do
            (cd "$new/deb" && apt-ftparchive packages "${file#deb/}")
        done >"$index/Packages" || die "apt-ftparchive packages for $arch"
        # apt-ftparchive may report an error and exit 0: what it wrote is
        # checked to list every package, as the publish read it.
        /usr/bin/python3 tools/publish-apt.py index "$index/Packages" "$new" "$work/apt-read" \
            "$work/old/deb/dists/stable" "${taken[@]}" || exit 1
        gzip -9nk "$index/Packages"
    done
    arches_list="${arches[*]}"
    for field in "Origin=greet" "Label=greet" "Suite=stable" "Codename=stable" "Components=main" \
                 "Architectures=$arches_list" "Date=$date" "Description=greet's packages" "Acquire-By-Hash=yes" \
                 "MD5=false" "SHA1=false" "SHA256=true" "SHA512=true"; do
        release_options+=(-o "APT::FTPArchive::Release::$field")
    done
    (cd "$dists" && apt-ftparchive "${release_options[@]}" release . >"$work/Release") ||
        die "apt-ftparchive release"
    mv "$work/Release" "$dists/Release"
    openpgp_sign "$time" "${signers[@]}" --clearsign --output "$dists/InRelease" -- "$dists/Release" ||
        die "signing InRelease"
    openpgp_sign "$time" "${signers[@]}" --armor --detach-sign --output "$dists/Release.gpg" -- "$dists/Release" ||
        die "signing Release.gpg"
    # Each index also under its SHA-512, where apt asks for it.
    local hash size
    while read -r hash size file; do
        mkdir -p "$dists/${file%/*}/by-hash/SHA512" &&
            cp "$dists/$file" "$dists/${file%/*}/by-hash/SHA512/$hash" || die "cannot write by-hash/"
    done < <(awk '/^SHA512:/ { listed = 1; next } /^[^ ]/ { listed = 0 } listed' "$dists/Release")
}

apt_hashed() { (cd "$new" && find deb/dists -path '*/by-hash/*' -type f); }
