# The APT repository of a tree, REPO/deb/, for tools/publish: suite stable,
# component main, every architecture of the .debs in the pool, and the
# keyring package that tools/publish makes itself. Its checks are
# tools/publish-apt.py's. A format of tools/publish-formats.sh, which says
# what each function of a format does; what is its own:
#
#   apt_check TREE KEYRING      TREE's deb/ is as an earlier publish made it,
#                               signed by a key of KEYRING
#   apt_take STAGE TREE VERSION READ
#                               each .deb of the release in STAGE, checked to
#                               be greet VERSION for its name's architecture,
#                               into TREE's pool (or the same bytes there
#                               already)
#   apt_index TREE OLD WORK TIME READ FINGERPRINT...
#                               the indexes, each checked against what was
#                               read of its packages, Release, InRelease,
#                               Release.gpg and by-hash/
#   apt_hashed TREE             the indexes under by-hash/
#   apt_signed                  deb/dists/stable/InRelease
#   apt_folder                  deb made hashed
#   apt_mirror                  what a mirror copies first and last
#
# and what the tree as a whole takes from its APT repository:
#
#   apt_date TREE               the Date of TREE's Release, in seconds;
#                               nothing for a new tree
#   apt_holds TREE VERSION      whether TREE's signed indexes list greet
#                               VERSION
#   apt_keys TREE FILE          the keys of TREE's newest keyring package, the
#                               one its users have installed, into FILE; no
#                               FILE for a new tree
#   apt_keyring_same TREE WORK URL CONTACT FINGERPRINT...
#                               the newest keyring package's version when it
#                               installs what this publish's would; nothing
#                               otherwise
#   apt_keyring TREE WORK TIME URL CONTACT HOMEPAGE SAME FINGERPRINT...
#                               the keyring package: version SAME, or a new
#                               version, dated TIME, when SAME is empty; and
#                               TREE/greet-archive-keyring.deb

apt_check() { /usr/bin/python3 tools/publish-apt.py tree "$1" "$2" || exit 1; }

# Each new .deb is read once, all in one run: what was read of it is
# recorded in READ, and apt_index checks the index against that.
apt_take() {
    local stage=$1 version=$3 read=$4 file pool=$2/deb/pool/main/g/greet
    local -a taking=()
    mkdir -p "$pool" || return 2
    for file in "$stage"/greet_*.deb; do
        [ -e "$file" ] || continue
        file=${file##*/}
        if [ -e "$pool/$file" ]; then
            cmp -s "$stage/$file" "$pool/$file" || die "$file is already published with other content"
        else
            taking+=("$file")
        fi
    done
    take_read "$stage" "$pool" publish-apt.py deb "$version" "$read" "${taking[@]}"
}

# keyring_files STAGE URL CONTACT FINGERPRINT...: what the keyring package
# installs, but the changelog.
keyring_files() {
    local stage=$1 url=$2 contact=$3
    shift 3
    mkdir -p "$stage/usr/share/keyrings" "$stage/etc/apt/sources.list.d" \
        "$stage/usr/share/doc/greet-archive-keyring" "$stage/usr/share/lintian/overrides" &&
        export_keys -- "$@" >"$stage/usr/share/keyrings/greet-archive-keyring.gpg" &&
        printf 'Types: deb\nURIs: %s/deb\nSuites: stable\nComponents: main\nSigned-By: %s\n' \
            "$url" /usr/share/keyrings/greet-archive-keyring.gpg >"$stage/etc/apt/sources.list.d/greet.sources" &&
        sed "s|@GREET_CONTACT@|$contact|" packaging/copyright >"$stage/usr/share/doc/greet-archive-keyring/copyright" &&
        # Debian's own archive must not install APT sources; this package is
        # there to do just that, for greet's repository.
        echo 'greet-archive-keyring: package-installs-apt-sources [etc/apt/sources.list.d/greet.sources]' \
            >"$stage/usr/share/lintian/overrides/greet-archive-keyring"
}
# keyring_version STAGE NUMBER TIME CONTACT HOMEPAGE FINGERPRINT...: the
# changelog and control files of version NUMBER, and every file's mode and
# time fixed.
keyring_version() {
    local stage=$1 number=$2 time=$3 contact=$4 homepage=$5
    shift 5
    printf 'greet-archive-keyring (%s) stable; urgency=medium\n\n  * The keys: %s.\n\n -- %s  %s\n' \
        "$number" "$*" "$contact" "$(LC_ALL=C date -u -R -d "@$time")" |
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
# keyring_newest TREE: the newest version of the keyring package in TREE's
# pool, or nothing.
keyring_newest() {
    (cd "$1/deb/pool/main/g/greet-archive-keyring" 2>/dev/null &&
        ls | sed -n 's/^greet-archive-keyring_\([0-9]*\)_all\.deb$/\1/p' | sort -n | tail -n 1)
}
# The keyring package: a new version when what it installs changes (its
# changelog aside, which says when). apt_keyring_same names the newest
# version when that one installs what this publish's would; apt_keyring
# then makes a new one when it named none, dated at the tree's time.
apt_keyring_same() {
    local tree=$1 work=$2 url=$3 contact=$4 newest
    shift 4
    newest=$(keyring_newest "$tree")
    rm -rf "$work/stage" "$work/newest" || return 1
    keyring_files "$work/stage" "$url" "$contact" "$@" || return 1
    if [ -n "$newest" ]; then
        dpkg-deb -x "$tree/deb/pool/main/g/greet-archive-keyring/greet-archive-keyring_${newest}_all.deb" \
            "$work/newest" || return 1
        diff -rq -x changelog.gz "$work/stage" "$work/newest" >/dev/null || return 0
        echo "$newest"
    fi
}
apt_keyring() {
    local tree=$1 work=$2 time=$3 url=$4 contact=$5 homepage=$6 number=$7 newest
    local keyring_pool=$1/deb/pool/main/g/greet-archive-keyring
    shift 7
    mkdir -p "$keyring_pool"
    if [ -z "$number" ]; then
        newest=$(keyring_newest "$tree")
        number=$((${newest:-0} + 1))
        rm -rf "$work/stage"
        keyring_files "$work/stage" "$url" "$contact" "$@"
        keyring_version "$work/stage" "$number" "$time" "$contact" "$homepage" "$@"
        SOURCE_DATE_EPOCH=$time dpkg-deb --root-owner-group -Zxz --build "$work/stage" \
            "$keyring_pool/greet-archive-keyring_${number}_all.deb" >/dev/null ||
            die "cannot make the keyring package"
        say "greet-archive-keyring $number: the keys $(printf '%s ' "$@")"
    fi
    cp "$keyring_pool/greet-archive-keyring_${number}_all.deb" "$tree/greet-archive-keyring.deb"
}

apt_keys() {
    local pool=$1/deb/pool/main/g/greet-archive-keyring newest
    newest=$(keyring_newest "$1")
    [ -n "$newest" ] || return 0
    dpkg-deb --fsys-tarfile "$pool/greet-archive-keyring_${newest}_all.deb" |
        tar -xOf - ./usr/share/keyrings/greet-archive-keyring.gpg >"$2"
}

apt_date() {
    [ -f "$1/deb/dists/stable/Release" ] || return 0
    /usr/bin/python3 -c '
import email.utils, sys
from debian import deb822
with open(sys.argv[1]) as f:
    print(int(email.utils.parsedate_to_datetime(deb822.Release(f)["Date"]).timestamp()))' "$1/deb/dists/stable/Release"
}

# What a tree holds is what its signed indexes say, not its releases file,
# which no one signs and whoever holds the server can write.
apt_holds() {
    cat "$1"/deb/dists/stable/main/binary-*/Packages 2>/dev/null |
        awk -v wanted="pool/main/g/greet/greet_$2_" '$1 == "Filename:" && index($2, wanted) == 1 { found = 1 }
                                                      END { exit !found }'
}

# The indexes: one for each architecture in the pool (each checked to be an
# architecture's name before it names a folder), in name order, with the
# packages for all; the Release over them, signed.
apt_index() {
    local tree=$1 old=$2 work=$3 time=$4 read=$5 arch file index arches_list field
    local dists=$1/deb/dists/stable
    shift 5
    local -a arches=() release_options=() signers=()
    local -A deb_arch=()
    mapfile -t signers < <(signer_options "$@")
    mkdir -p "$old/deb/dists"
    [ ! -d "$dists" ] || mv "$dists" "$old/deb/dists/"
    /usr/bin/python3 tools/publish-apt.py arches "$tree" >"$work/arches" || exit 1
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
            (cd "$tree/deb" && apt-ftparchive packages "${file#deb/}")
        done >"$index/Packages" || die "apt-ftparchive packages for $arch"
        # apt-ftparchive may report an error and exit 0: what it wrote is
        # checked to list every package, as the publish read it.
        /usr/bin/python3 tools/publish-apt.py index "$index/Packages" "$tree" "$read" \
            "$old/deb/dists/stable" "${taken[@]}" || exit 1
        gzip -9nk "$index/Packages"
    done
    arches_list="${arches[*]}"
    for field in "Origin=greet" "Label=greet" "Suite=stable" "Codename=stable" "Components=main" \
                 "Architectures=$arches_list" "Date=$(when "$time")" "Description=greet's packages" "Acquire-By-Hash=yes" \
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

apt_hashed() { (cd "$1" && find deb/dists -path '*/by-hash/*' -type f); }
apt_signed() { echo deb/dists/stable/InRelease; }
apt_folder() { echo "deb made hashed"; }
apt_mirror() {
    printf 'first %s\n' '/deb/pool/**' '/deb/dists/**/by-hash/**'
    printf 'last %s\n' /deb/dists/stable/InRelease /deb/dists/stable/Release /deb/dists/stable/Release.gpg
}
