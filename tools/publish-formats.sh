# The formats of a repository tree, for tools/publish and tools/mirror,
# which source this: each a file tools/publish-FORMAT.sh of the same
# functions, which take what they need as arguments, and give what they find
# on standard output or by their status; each dies on a refusal or failure,
# and takes nothing of tools/publish's variables (they call its die and say,
# tools/openpgp.sh's functions and when, below). They run where set -e does
# not reach (as $(FORMAT_take ...) || ...), so each checks every step
# itself:
#
#   FORMAT_check TREE KEYRING   TREE's part of that format is as an earlier
#                               publish made it, signed by a key of KEYRING
#   FORMAT_take STAGE TREE VERSION READ
#                               the packages of that format of the release
#                               in STAGE (the checked copy of DIST), each
#                               checked to be greet VERSION, into TREE, or
#                               the same package there already; what was
#                               read of each recorded in READ; the name of
#                               each package added, a line each; status 2 when
#                               it cannot write into TREE
#   FORMAT_index TREE OLD WORK TIME READ FINGERPRINT...
#                               its indexes made afresh and checked against
#                               READ, signed at TIME by every key given (the
#                               last given signing first); the previous
#                               publish's go aside into OLD; WORK is for
#                               its other files
#   FORMAT_hashed TREE          its hashed files, kept for a few publishes
#                               (tools/publish), a line each
#   FORMAT_signed               its signed index, which the state record
#                               names (tools/publish)
#   FORMAT_folder               its folder at the tree's top, as
#                               tools/publish.py's tree check takes it: the
#                               name, and " made" when every tree has it,
#                               " hashed" when it has hashed files
#   FORMAT_mirror               the patterns of what tools/mirror copies
#                               first ("first PATTERN": its packages and
#                               hashed files) and last ("last PATTERN": its
#                               signed indexes), a line each
# APT's first: a tree is dated by its Release, and holds the releases its
# indexes list (tools/publish).
formats=(apt rpm pacman)
# when TIME: TIME (seconds since 1970) as Release and the messages write it.
when() { LC_ALL=C date -u -d "@$1" '+%a, %d %b %Y %H:%M:%S UTC'; }
# What the formats share.
# take_read STAGE DEST TOOL KIND VERSION RECORD FILE...: the FILEs of STAGE
# read once, all in one run of tools/TOOL KIND (which records what it read
# in RECORD, for the index check), then copied into DEST, and named. Nothing
# when no FILE is given.
take_read() {
    local stage=$1 dest=$2 tool=$3 kind=$4 version=$5 record=$6 file
    shift 6
    [ $# -gt 0 ] || return 0
    /usr/bin/python3 "tools/$tool" "$kind" "$stage" "$version" "$record" "$@" || exit 1
    for file; do
        cp "$stage/$file" "$dest/" || die "cannot copy $file"
    done
    printf '%s\n' "$@"
}
# The keys given, with their own signatures alone: export_keys [--armor] -- FINGERPRINT...
export_keys() { gpg --batch --export --export-options export-minimal "$@"; }
# signer_options FINGERPRINT...: gpg's options to sign with every key, a
# word a line, the last given signing first. In a rotation (--sign NEW
# --sign OLD) that is the key users already trust, and zypper reads the
# first signature alone.
signer_options() {
    local i
    for ((i = $#; i >= 1; --i)); do
        printf '%s\n' --local-user "${!i}"
    done
}
for format in "${formats[@]}"; do
    # shellcheck source=/dev/null
    . "$(dirname "${BASH_SOURCE[0]}")/publish-$format.sh"
done
# Each format's folder, a word each, for tools/publish.py.
format_folders() {
    local format
    for format in "${formats[@]}"; do
        "${format}_folder"
    done
}
