# The pacman repository of a tree, REPO/arch/, for tools/publish: a folder
# for each of pacman's architectures of the published packages, which a
# [greet] section of /etc/pacman.conf names as `Server = URL/arch/$arch`.
# Each holds every published package with its detached signature (.sig),
# and greet.db and greet.files, pacman's databases of the newest, each with
# its .sig. Its checks are tools/publish-pacman.py's. A format of
# tools/publish-formats.sh, which says what each function of a format does;
# what is its own:
#
#   pacman_check TREE KEYRING   TREE's arch/ is as an earlier publish made it:
#                               arch/SHA256SUMS signed by a key of KEYRING,
#                               and every file as it lists
#   pacman_take STAGE TREE VERSION READ
#                               each pacman package of the release in STAGE,
#                               checked to be greet VERSION-1 for its name's
#                               architecture, into TREE/arch/ARCH/ (or the
#                               same bytes there already)
#   pacman_index TREE OLD WORK TIME READ FINGERPRINT...
#                               every package signed, the databases made
#                               afresh and signed, and arch/SHA256SUMS
#   pacman_hashed TREE          none, since no package is ever replaced
#   pacman_signed               arch/SHA256SUMS
#   pacman_folder               arch
#   pacman_mirror               what a mirror copies first and last
#
# pacman takes a database or a package only when every signature on it is by
# a key it trusts, so each is signed by one key alone: the last given, which
# in a rotation (--sign NEW --sign OLD) is the one users already trust. A
# package's signature stays as it is while it is that key's. So that the
# next publish, which may be given the new key alone, can check the tree,
# arch/SHA256SUMS lists every file of arch/ and arch/SHA256SUMS.asc is signed
# by every key, as repomd.xml is.

pacman_check() { /usr/bin/python3 tools/publish-pacman.py tree "$1" "$2" || exit 1; }

# Every package is read once, all in one run: what was read of it is
# recorded in READ, and pacman_index makes the databases from that.
pacman_take() {
    local stage=$1 tree=$2 version=$3 read=$4 file arch
    local -a all=()
    for file in "$stage"/greet-*.pkg.tar.zst; do
        [ -e "$file" ] || continue
        all+=("${file##*/}")
    done
    [ ${#all[@]} -gt 0 ] || return 0
    /usr/bin/python3 tools/publish-pacman.py package "$stage" "$version" "$read" "${all[@]}" || exit 1
    for file in "${all[@]}"; do
        arch=${file%.pkg.tar.zst}
        arch=${arch##*-}
        mkdir -p "$tree/arch/$arch" || return 2
        if [ -e "$tree/arch/$arch/$file" ]; then
            cmp -s "$stage/$file" "$tree/arch/$arch/$file" || die "$file is already published with other content"
        else
            cp "$stage/$file" "$tree/arch/$arch/" || die "cannot copy $file"
            echo "$file"
        fi
    done
}

pacman_index() {
    local tree=$1 work=$3 time=$4 read=$5 folder package database
    shift 5
    local signer=${*: -1}
    local -a signers=()
    mapfile -t signers < <(signer_options "$@")
    [ -d "$tree/arch" ] || return 0
    gpg --batch --export -- "$signer" >"$work/pacman-signer.gpg"
    for folder in "$tree"/arch/*/; do
        folder=${folder%/}
        for package in "$folder"/*.pkg.tar.zst; do
            gpgv --keyring "$work/pacman-signer.gpg" -- "$package.sig" "$package" >/dev/null 2>&1 ||
                openpgp_sign "$time" --local-user "$signer" --detach-sign --output "$package.sig" -- "$package" ||
                die "signing ${package##*/}"
        done
        rm -f "$folder"/greet.db* "$folder"/greet.files*
        /usr/bin/python3 tools/publish-pacman.py index "$folder" "$time" "$read" || exit 1
        for database in greet.db greet.files; do
            openpgp_sign "$time" --local-user "$signer" --detach-sign --output "$folder/$database.sig" \
                -- "$folder/$database" || die "signing ${folder##*/}/$database"
        done
    done
    (cd "$tree/arch" && find . -type f ! -name 'SHA256SUMS*' -printf '%P\0' | LC_ALL=C sort -z |
        xargs -0 sha256sum --) >"$work/pacman-sums" || die "arch/SHA256SUMS"
    mv "$work/pacman-sums" "$tree/arch/SHA256SUMS"
    openpgp_sign "$time" "${signers[@]}" --armor --detach-sign --output "$tree/arch/SHA256SUMS.asc" \
        -- "$tree/arch/SHA256SUMS" || die "signing arch/SHA256SUMS"
}

pacman_hashed() { :; }
pacman_signed() { echo arch/SHA256SUMS; }
pacman_folder() { echo arch; }
pacman_mirror() {
    printf 'first %s\n' '/arch/*/*.pkg.tar.zst*'
    printf 'last %s\n' '/arch/SHA256SUMS*' '/arch/*/greet.db*' '/arch/*/greet.files*'
}
