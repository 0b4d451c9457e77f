# The RPM repository of a tree, REPO/rpm/, for tools/publish, which sources
# it: one repository for dnf and zypper of the RPMs of every architecture,
# each signed with the first key. Its checks are tools/publish-rpm.py's.
#
#   rpm_check TREE KEYRING      TREE's rpm/ is as an earlier publish made it,
#                               signed by a key of KEYRING
#   rpm_take STAGE VERSION      each RPM of the release in STAGE, checked to
#                               be greet VERSION-1 for its name's
#                               architecture, into the new tree (or the same
#                               header and payload there already), what was
#                               read of it recorded in $work/rpm-read
#   rpm_index                   every RPM signed, the metadata made afresh
#                               and checked to list each RPM as it was read,
#                               repomd.xml signed, and the keys beside it
#   rpm_hashed                  the hashed files (repodata/), a line each
#
# They read tools/publish's variables (new, work, time, first, fingerprints,
# signers), set added=1 when an RPM is added, and die on a refusal or failure.

rpm_check() { /usr/bin/python3 tools/publish-rpm.py tree "$1" "$2" || exit 1; }

rpm_digests() { rpm -qp --qf '%{SHA256HEADER} %{PAYLOADDIGEST}\n' -- "$1" 2>/dev/null; }
# Each new RPM is read once, all in one run: what was read of it is
# recorded ($work/rpm-read), and rpm_index checks the metadata against that.
rpm_take() {
    local stage=$1 version=$2 file
    local -a taking=()
    mkdir -p "$new/rpm" || die "cannot write beside $repo"
    for file in "$stage"/greet-*.rpm; do
        [ -e "$file" ] || continue
        file=${file##*/}
        if [ -e "$new/rpm/$file" ]; then
            [ "$(rpm_digests "$stage/$file")" = "$(rpm_digests "$new/rpm/$file")" ] ||
                die "$file is already published with other content"
        else
            taking+=("$file")
        fi
    done
    take_read "$stage" "$new/rpm" publish-rpm.py rpm "$version" "$work/rpm-read" "${taking[@]}"
}

# Every RPM signed with the first key, at the tree's time, dated so
# (createrepo_c records file times), and indexed afresh.
rpm_index() {
    local -a all_rpms=() hints=() key_files=()
    local fingerprint created name i
    mapfile -t all_rpms < <(cd "$new/rpm" && ls -- *.rpm 2>/dev/null || true)
    if [ ${#all_rpms[@]} -gt 0 ]; then
        (cd "$new/rpm" && rpm_sign "$time" "$first" "${all_rpms[@]}" >"$work/rpmsign.log" 2>&1) ||
            { cat "$work/rpmsign.log" >&2; die "rpmsign with $first"; }
    fi
    # The previous publish's metadata goes aside; what is kept of it comes
    # back (tools/publish).
    [ ! -d "$new/rpm/repodata" ] || mv "$new/rpm/repodata" "$work/old/rpm/"
    # repomd.xml names each key (gpg-pubkey-ID-CREATED.asc?fpr=FINGERPRINT, as
    # rpm names an imported key), and repodata/ holds them: zypper then takes a
    # new key that metadata signed by a key it trusts names, without asking.
    [ ${#all_rpms[@]} -eq 0 ] || (cd "$new/rpm" && touch -d "@$time" -- "${all_rpms[@]}")
    for fingerprint in "${fingerprints[@]}"; do
        created=$(gpg --batch --with-colons --list-keys -- "$fingerprint" | awk -F : '$1 == "pub" { print $6; exit }')
        name=gpg-pubkey-$(tr A-F a-f <<<"${fingerprint: -8}")-$(printf '%08x' "$created").asc
        hints+=(--content "$name?fpr=$fingerprint")
        key_files+=("$name")
    done
    createrepo_c --quiet --no-database --general-compress-type=gz --revision "$time" --set-timestamp-to-revision \
        "${hints[@]}" "$new/rpm" >"$work/createrepo.log" 2>&1 || { cat "$work/createrepo.log" >&2; die "createrepo_c"; }
    # createrepo_c reads each RPM with its own code: what it wrote is checked
    # to list every RPM, as librpm read each.
    /usr/bin/python3 tools/publish-rpm.py index "$new/rpm" "$work/rpm-read" "${all_rpms[@]}" || exit 1
    for i in "${!fingerprints[@]}"; do
        export_keys --armor -- "${fingerprints[$i]}" >"$new/rpm/repodata/${key_files[$i]}"
    done
    cp "$new/greet.asc" "$new/rpm/repodata/repomd.xml.key"
    openpgp_sign "$time" "${signers[@]}" --armor --detach-sign --output "$new/rpm/repodata/repomd.xml.asc" \
        -- "$new/rpm/repodata/repomd.xml" || die "signing repomd.xml"
}

rpm_hashed() { sed -n 's|.*<location href="\(repodata/[^"]*\)".*|rpm/\1|p' "$new/rpm/repodata/repomd.xml"; }
