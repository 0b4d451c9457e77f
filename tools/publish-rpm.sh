# The RPM repository of a tree, REPO/rpm/, for tools/publish: one repository
# for dnf and zypper of the RPMs of every architecture, each signed with the
# first key. Its checks are tools/publish-rpm.py's. A format of
# tools/publish-formats.sh, which says what each function of a format does;
# what is its own:
#
#   rpm_check TREE KEYRING      TREE's rpm/ is as an earlier publish made it,
#                               signed by a key of KEYRING
#   rpm_take STAGE TREE VERSION READ
#                               each RPM of the release in STAGE, checked to be
#                               greet VERSION-1 for its name's architecture,
#                               into TREE/rpm/ (or the same header and payload
#                               there already)
#   rpm_index TREE OLD WORK TIME READ FINGERPRINT...
#                               every RPM signed with the first key, the
#                               metadata made afresh and checked to list each
#                               RPM as it was read, repomd.xml signed, and the
#                               keys beside it (TREE/greet.asc, and each key)
#   rpm_hashed TREE             the metadata repomd.xml names
#   rpm_signed                  rpm/repodata/repomd.xml
#   rpm_folder                  rpm made hashed
#   rpm_mirror                  what a mirror copies first and last
#   rpm_signers TREE            the keys that signed TREE's repomd.xml, in
#                               order, as it names them (none for a new tree)

rpm_check() { /usr/bin/python3 tools/publish-rpm.py tree "$1" "$2" || exit 1; }

rpm_digests() { rpm -qp --qf '%{SHA256HEADER} %{PAYLOADDIGEST}\n' -- "$1" 2>/dev/null; }
rpm_take() {
    local stage=$1 tree=$2 version=$3 read=$4 file
    local -a taking=()
    mkdir -p "$tree/rpm" || return 2
    for file in "$stage"/greet-*.rpm; do
        [ -e "$file" ] || continue
        file=${file##*/}
        if [ -e "$tree/rpm/$file" ]; then
            [ "$(rpm_digests "$stage/$file")" = "$(rpm_digests "$tree/rpm/$file")" ] ||
                die "$file is already published with other content"
        else
            taking+=("$file")
        fi
    done
    take_read "$stage" "$tree/rpm" publish-rpm.py rpm "$version" "$read" "${taking[@]}"
}

# Every RPM signed with the first key, at the tree's time, dated so
# (createrepo_c records file times), and indexed afresh.
rpm_index() {
    local tree=$1 old=$2 work=$3 time=$4 read=$5 fingerprint created name i
    shift 5
    local -a all_rpms=() hints=() key_files=() signers=()
    mapfile -t signers < <(signer_options "$@")
    mapfile -t all_rpms < <(cd "$tree/rpm" && ls -- *.rpm 2>/dev/null || true)
    if [ ${#all_rpms[@]} -gt 0 ]; then
        (cd "$tree/rpm" && rpm_sign "$time" "$1" "${all_rpms[@]}" >"$work/rpmsign.log" 2>&1) ||
            { cat "$work/rpmsign.log" >&2; die "rpmsign with $1"; }
    fi
    # The previous publish's metadata goes aside, into OLD; what is kept of
    # it comes back (tools/publish).
    mkdir -p "$old/rpm"
    [ ! -d "$tree/rpm/repodata" ] || mv "$tree/rpm/repodata" "$old/rpm/"
    # repomd.xml names each key (gpg-pubkey-ID-CREATED.asc?fpr=FINGERPRINT, as
    # rpm names an imported key), and repodata/ holds them: zypper then takes a
    # new key that metadata signed by a key it trusts names, without asking.
    [ ${#all_rpms[@]} -eq 0 ] || (cd "$tree/rpm" && touch -d "@$time" -- "${all_rpms[@]}")
    for fingerprint; do
        created=$(gpg --batch --with-colons --list-keys -- "$fingerprint" | awk -F : '$1 == "pub" { print $6; exit }')
        name=gpg-pubkey-$(tr A-F a-f <<<"${fingerprint: -8}")-$(printf '%08x' "$created").asc
        hints+=(--content "$name?fpr=$fingerprint")
        key_files+=("$name")
    done
    createrepo_c --quiet --no-database --general-compress-type=gz --revision "$time" --set-timestamp-to-revision \
        "${hints[@]}" "$tree/rpm" >"$work/createrepo.log" 2>&1 || { cat "$work/createrepo.log" >&2; die "createrepo_c"; }
    # createrepo_c reads each RPM with its own code: what it wrote is checked
    # to list every RPM, as librpm read each.
    /usr/bin/python3 tools/publish-rpm.py index "$tree/rpm" "$read" "${all_rpms[@]}" || exit 1
    i=0
    for fingerprint; do
        export_keys --armor -- "$fingerprint" >"$tree/rpm/repodata/${key_files[$i]}"
        i=$((i + 1))
    done
    cp "$tree/greet.asc" "$tree/rpm/repodata/repomd.xml.key"
    openpgp_sign "$time" "${signers[@]}" --armor --detach-sign --output "$tree/rpm/repodata/repomd.xml.asc" \
        -- "$tree/rpm/repodata/repomd.xml" || die "signing repomd.xml"
}

rpm_hashed() { sed -n 's|.*<location href="\(repodata/[^"]*\)".*|rpm/\1|p' "$1/rpm/repodata/repomd.xml"; }
rpm_signed() { echo rpm/repodata/repomd.xml; }
rpm_folder() { echo "rpm made hashed"; }
rpm_mirror() {
    printf 'first %s\n' '/rpm/*.rpm' '/rpm/repodata/*-*'
    printf 'last %s\n' '/rpm/repodata/repomd.xml*'
}

rpm_signers() {
    [ -f "$1/rpm/repodata/repomd.xml" ] || return 0
    /usr/bin/python3 -c '
import sys, xml.etree.ElementTree as tree
for content in tree.parse(sys.argv[1]).getroot().iter("{http://linux.duke.edu/metadata/repo}content"):
    if "?fpr=" in (content.text or ""):
        print(content.text.split("?fpr=", 1)[1])' "$1/rpm/repodata/repomd.xml"
}
