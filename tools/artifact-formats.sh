# The formats of a release's packaged files, for tools/build-release and
# tools/release, which source this: each a file tools/artifact-FORMAT.sh of
# the same functions, which take what they need as arguments and read or set
# none of their caller's variables. A ROW is one of artifact_rows' (below).
#
#   FORMAT_files VERSION ROW    the files of that format the release has for
#                               ROW, a line each: the name, a space, and the
#                               architecture it is named for; nothing when
#                               ROW has none
#   FORMAT_build STEP SIGN SIGNED DIST VERSION ROW...
#                               its files of the ROWs made and put into DIST:
#                               each of its steps run as STEP NAME COMMAND...
#                               (build-release's step), any signature that
#                               is inside a file made with SIGN KIND FILE OUT,
#                               SIGNED the kinds of signature asked for
#                               (openpgp, authenticode), a word each
#   FORMAT_program FILE OUT     greet's program in FILE, taken out into OUT as
#                               its installer would put it in place; prints
#                               the program's path in FILE
#   FORMAT_signature SIGNED     the signature its files get, as artifacts.json
#                               names it: none, rpm (in the RPM), pacman
#                               (NAME.sig beside it), authenticode (in the
#                               program and the installer)
#
# The first format of a row's program (tarball, zip) is the one the others
# hold byte for byte, in the order they are listed here; each file is listed
# once, for the first row that has it.
artifact_formats=(tarball deb rpm zip msi pacman)
for format in "${artifact_formats[@]}"; do
    # shellcheck source=/dev/null
    . "$(dirname "${BASH_SOURCE[0]}")/artifact-$format.sh"
done
unset format

# artifact_rows: the release's builds, a row a line: tools/project.sh's
# release_rows (the Linux builds), and Windows' (its build's folder and
# architecture).
artifact_rows() {
    release_rows
    echo windows-x86:x86
}
# artifact_program ROW: the SBOM's name of ROW's program: linux-ARCH, as its
# tarball is named, or windows-ARCH.
artifact_program() {
    local build arch
    IFS=: read -r build arch _ <<<"$1"
    case $build in
    windows-*) echo "windows-$arch" ;;
    *) echo "linux-$arch" ;;
    esac
}
# artifact_names VERSION ROW...: every format's files of the ROWs, a line
# each as FORMAT_files has them, after the format's name, each file once.
# It fails when a format's files cannot be listed (under pipefail).
artifact_names() {
    local version=$1 row format
    shift
    for row; do
        for format in "${artifact_formats[@]}"; do
            "${format}_files" "$version" "$row" | sed "s/^/$format /" || exit 1
        done
    done | awk '!seen[$2]++'
}
# signed_kind KIND SIGNED: whether KIND is one of the words of SIGNED.
signed_kind() { [[ " $2 " == *" $1 "* ]]; }

# artifact_list VERSION SIGNED URL PUBLIC ROW...: every file SHA256SUMS
# lists, for artifacts.json (tools/artifacts.py), a line each in name order:
# the name, format, architecture, program (artifact_program; empty for
# none) and signature, separated by tabs. SIGNED is the signatures asked
# for (as FORMAT_build has it), URL the download folder of --url (empty for
# none), and PUBLIC not empty when the provenance's public key is listed.
artifact_list() {
    local version=$1 signed=$2 url=$3 public=$4 row format file arch openpgp=none winget
    shift 4
    ! signed_kind openpgp "$signed" || openpgp=openpgp
    # winget's manifests are named by the package's id (cmake/GreetManifests.cmake).
    winget=$(sed -n 's/^set(id \([A-Za-z0-9.]*\))$/\1/p' "$(dirname "${BASH_SOURCE[0]}")/../cmake/GreetManifests.cmake")
    {
        for row; do
            while read -r format file arch; do
                printf '%s\t%s\t%s\t%s\t%s\n' "$file" "$format" "$arch" "$(artifact_program "$row")" \
                    "$("${format}_signature" "$signed")"
            done < <(artifact_names "$version" "$row")
        done | awk -F '\t' '!seen[$1]++'
        printf '%s\tsource\tsource\t\t%s\n' "greet-$version.tar.gz" "$openpgp"
        printf '%s\t%s\tall\t\tnone\n' "greet-$version.buildinfo" buildinfo "greet-$version.spdx.json" spdx \
            "greet-$version.cdx.json" cyclonedx artifacts.json artifacts
        [ -z "$url" ] || printf '%s\t%s\tall\t\tnone\n' greet.json scoop "winget/$winget.yaml" winget \
            "winget/$winget.installer.yaml" winget "winget/$winget.locale.en-US.yaml" winget \
            aur/greet-bin/PKGBUILD aur aur/greet-bin/.SRCINFO aur
        [ -z "$public" ] || printf '%s\tprovenance-key\tall\t\tnone\n' "greet-$version.intoto.pub"
    } | LC_ALL=C sort -t "$(printf '\t')" -k 1,1
}
