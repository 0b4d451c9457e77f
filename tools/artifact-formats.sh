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
artifact_names() {
    local version=$1 row format
    shift
    for row; do
        for format in "${artifact_formats[@]}"; do
            "${format}_files" "$version" "$row" | sed "s/^/$format /"
        done
    done | awk '!seen[$2]++'
}
# signed_kind KIND SIGNED: whether KIND is one of the words of SIGNED.
signed_kind() { [[ " $2 " == *" $1 "* ]]; }
