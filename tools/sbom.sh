# The release's software bills of materials, for tools/release, with jq:
#
#   . tools/sbom.sh
#   sbom_model DIST VERSION EPOCH HOMEPAGE PROGRAMS ARTIFACT...
#                                     what the release holds, as JSON
#   sbom_spdx <MODEL                  that, as an SPDX 2.3 document
#   sbom_cyclonedx <MODEL             and as a CycloneDX 1.6 BOM
#
# PROGRAMS is a file with a line for each program the release holds, as
# tab-separated fields: an id (linux-x86_64, windows-x86), the program's path
# on disk, its path in its packages, the build's linked.tsv (what is linked
# into it: cmake/GreetLinked.cmake), and the artifacts that hold it,
# separated by spaces. ARTIFACT... are the release's files, in DIST; VERSION
# is its version, EPOCH its time (SOURCE_DATE_EPOCH) and HOMEPAGE the
# project's address. They read no variable of their caller's.

# uuid5 NAMESPACE NAME: the name-based (SHA-1) UUID of NAME in NAMESPACE.
uuid5() {
    local hex
    hex=$({ printf "$(sed 's/-//g; s/../\\x&/g' <<<"$1")"; printf '%s' "$2"; } | sha1sum | cut -c 1-32)
    printf '%s-%s-5%s-%x%s-%s\n' "${hex:0:8}" "${hex:8:4}" "${hex:13:3}" \
        $(((0x${hex:16:1} & 3) | 8)) "${hex:17:3}" "${hex:20:12}"
}

sbom_model() {
    local dist=$1 version=$2 epoch=$3 homepage=$4 programs=$5 file digest uuid
    shift 5
    # The document's name: the release's address and its files' hashes, in
    # the namespace of URLs, so that the same files give the same UUID.
    digest=$(cd "$dist" && sha256sum -- "$@" | sha256sum | cut -d ' ' -f 1)
    uuid=$(uuid5 6ba7b811-9dad-11d1-80b4-00c04fd430c8 "$homepage/releases/$version/$digest")
    {
        for file in "$@"; do
            jq -n --arg file "$file" --arg sha256 "$(sha256sum <"$dist/$file" | cut -d ' ' -f 1)" \
                '{artifact: {file: $file, sha256: $sha256}}'
        done
        local id path inside linked holders dlls
        while IFS=$'\t' read -r id path inside linked holders; do
            # The DLLs a Windows program loads: those of its import table, as
            # objdump names them in the C locale.
            dlls=$(if [[ $id == windows-* ]]; then
                       LC_ALL=C LANGUAGE='' objdump -p "$path" | sed -n 's/^[[:space:]]*DLL Name: //p'
                   fi | jq -R . | jq -s .)
            if [[ $id == windows-* && $dlls == "[]" ]]; then
                echo "objdump -p finds no DLLs that $path loads" >&2
                return 1
            fi
            jq -n --arg id "$id" --arg file "$inside" --arg sha256 "$(sha256sum <"$path" | cut -d ' ' -f 1)" \
                --arg holders "$holders" --argjson dlls "$dlls" --rawfile linked "$linked" \
                '{program: {id: $id, file: $file, sha256: $sha256, holders: ($holders | split(" ")),
                            dlls: $dlls,
                            linked: [$linked | split("\n")[] | select(length > 0) | split("\t") |
                                     {name: .[0], package: .[1], version: .[2], arch: .[3],
                                      source: .[4], source_version: .[5], purl: .[6], license: .[7]}]}}'
        done <"$programs"
    } | jq -s --arg version "$version" --arg homepage "$homepage" --arg uuid "$uuid" \
        --arg created "$(date -u -d "@$epoch" +%Y-%m-%dT%H:%M:%SZ)" --arg source "greet-$version.tar.gz" \
        --arg copyright "$(grep -m 1 '^Copyright' LICENSE)" \
        '{name: "greet", version: $version, license: "MIT", supplier: "The greet developers",
          copyright: $copyright,
          homepage: $homepage, uuid: $uuid, created: $created,
          source: ([.[].artifact | select(. != null and .file == $source)][0]),
          artifacts: [.[].artifact | select(. != null)],
          programs: [.[].program | select(. != null)]}'
}

sbom_spdx() {
    jq '
      def id: gsub("[^A-Za-z0-9.-]"; "-");
      def file_id: "SPDXRef-File-" + (. | id);
      def program_id: "SPDXRef-Program-" + (. | id);
      def linked_id: "SPDXRef-Linked-" + (.package | id) + "-" + (.arch | id);
      def dll_id: "SPDXRef-Windows-" + (. | id);
      def sha256: [{algorithm: "SHA256", checksumValue: .}];
      . as $release
      | {spdxVersion: "SPDX-2.3", dataLicense: "CC0-1.0", SPDXID: "SPDXRef-DOCUMENT",
         name: "greet-\(.version)",
         documentNamespace: "\(.homepage)/spdx/greet-\(.version)-\(.uuid)",
         creationInfo: {created: .created,
                        creators: ["Organization: \(.supplier)", "Tool: greet-tools-release-\(.version)"]},
         packages: (
           [{SPDXID: "SPDXRef-greet", name: "greet", versionInfo: .version,
             supplier: "Organization: \(.supplier)", homepage: .homepage,
             packageFileName: .source.file, downloadLocation: "NOASSERTION", filesAnalyzed: false,
             checksums: (.source.sha256 | sha256), primaryPackagePurpose: "SOURCE",
             licenseConcluded: .license, licenseDeclared: .license,
             copyrightText: .copyright}]
           + [.artifacts[] | {SPDXID: (.file | file_id), name: .file, versionInfo: $release.version,
                              packageFileName: .file, downloadLocation: "NOASSERTION", filesAnalyzed: false,
                              checksums: (.sha256 | sha256), licenseConcluded: "NOASSERTION",
                              licenseDeclared: "NOASSERTION", copyrightText: "NOASSERTION"}]
           + [.programs[] | {SPDXID: (.id | program_id), name: "greet", versionInfo: $release.version,
                             packageFileName: .file, downloadLocation: "NOASSERTION", filesAnalyzed: false,
                             checksums: (.sha256 | sha256), primaryPackagePurpose: "APPLICATION",
                             comment: "greet for \(.id)",
                             licenseConcluded: "NOASSERTION", licenseDeclared: $release.license,
                             copyrightText: $release.copyright}]
           + ([.programs[].linked[]] | unique_by([.package, .arch]) | map(
                {SPDXID: linked_id, name: .name, versionInfo: .version, supplier: "Organization: Debian",
                 downloadLocation: "NOASSERTION", filesAnalyzed: false, primaryPackagePurpose: "LIBRARY",
                 sourceInfo: "Debian package \(.package):\(.arch), built from the source package \(.source) \(.source_version)",
                 externalRefs: [{referenceCategory: "PACKAGE-MANAGER", referenceType: "purl",
                                 referenceLocator: .purl}],
                 licenseConcluded: "NOASSERTION", licenseDeclared: .license, copyrightText: "NOASSERTION"}))
           + ([.programs[].dlls[]] | unique | map(
                {SPDXID: dll_id, name: ., supplier: "Organization: Microsoft Corporation",
                 downloadLocation: "NOASSERTION", filesAnalyzed: false, primaryPackagePurpose: "LIBRARY",
                 comment: "supplied by Windows, loaded when greet.exe starts",
                 licenseConcluded: "NOASSERTION", licenseDeclared: "NOASSERTION",
                 copyrightText: "NOASSERTION"}))),
         relationships: (
           [{spdxElementId: "SPDXRef-DOCUMENT", relationshipType: "DESCRIBES",
             relatedSpdxElement: "SPDXRef-greet"}]
           + [.artifacts[] | select(.file != $release.source.file) |
              {spdxElementId: (.file | file_id), relationshipType: "GENERATED_FROM",
               relatedSpdxElement: "SPDXRef-greet"}]
           + [.programs[] | . as $program | .holders[] |
              {spdxElementId: (. | file_id), relationshipType: "CONTAINS",
               relatedSpdxElement: ($program.id | program_id)}]
           + [.programs[] | . as $program | .linked[] |
              {spdxElementId: ($program.id | program_id), relationshipType: "STATIC_LINK",
               relatedSpdxElement: linked_id}]
           + [.programs[] | . as $program | .dlls[] |
              {spdxElementId: ($program.id | program_id), relationshipType: "DYNAMIC_LINK",
               relatedSpdxElement: dll_id}])}'
}

sbom_cyclonedx() {
    jq '
      def file_ref: "file:" + .;
      def program_ref: "program:" + .;
      def linked_ref: "deb:" + .package + ":" + .arch + "@" + .version;
      def dll_ref: "windows:" + .;
      def sha256: [{alg: "SHA-256", content: .}];
      def licenses: if test(" ") then [{expression: .}] else [{license: {id: .}}] end;
      . as $release
      | {"$schema": "http://cyclonedx.org/schema/bom-1.6.schema.json",
         bomFormat: "CycloneDX", specVersion: "1.6", serialNumber: "urn:uuid:\(.uuid)", version: 1,
         metadata: {
           timestamp: .created,
           tools: {components: [{type: "application", name: "tools/release", version: .version}]},
           component: {type: "application", "bom-ref": "greet", name: "greet", version: .version,
                       supplier: {name: .supplier, url: [.homepage]}, licenses: (.license | licenses),
                       externalReferences: [
                         {type: "website", url: .homepage},
                         {type: "source-distribution", url: .source.file, hashes: (.source.sha256 | sha256)}]}},
         components: (
           [.artifacts[] | {type: "file", "bom-ref": (.file | file_ref), name: .file, version: $release.version,
                            hashes: (.sha256 | sha256)}]
           + [.programs[] | {type: "application", "bom-ref": (.id | program_ref), name: "greet",
                             version: $release.version, description: "greet for \(.id), \(.file) in its packages",
                             hashes: (.sha256 | sha256), licenses: ($release.license | licenses)}]
           + ([.programs[].linked[]] | unique_by([.package, .arch]) | map(
                {type: "library", "bom-ref": linked_ref, supplier: {name: "Debian"}, name: .name,
                 version: .version, purl: .purl, licenses: (.license | licenses),
                 description: "Debian package \(.package):\(.arch), built from the source package \(.source) \(.source_version)"}))
           + ([.programs[].dlls[]] | unique | map(
                {type: "library", "bom-ref": dll_ref, supplier: {name: "Microsoft Corporation"}, name: .,
                 scope: "required", description: "supplied by Windows, loaded when greet.exe starts"}))),
         dependencies: (
           [{ref: "greet", dependsOn: [.artifacts[].file | file_ref]}]
           + [.artifacts[] | .file as $file |
              {ref: ($file | file_ref),
               dependsOn: [$release.programs[] | select(.holders | index($file)) | .id | program_ref]}]
           + [.programs[] | {ref: (.id | program_ref),
                             dependsOn: ([.linked[] | linked_ref] + [.dlls[] | dll_ref])}]
           + ([.programs[].linked[]] | unique_by([.package, .arch]) | map({ref: linked_ref, dependsOn: []}))
           + ([.programs[].dlls[]] | unique | map({ref: dll_ref, dependsOn: []})))}'
}
