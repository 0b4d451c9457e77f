# The project's version, address and contact as CMakeLists.txt states them,
# and the form of an address that the release's manifests and the
# repositories quote, and the release's rows and source. Sourced by
# tools/release, tools/build-release, tools/publish, .ci/run and the checks:
#
#   . tools/project.sh
#   project_version         project()'s VERSION
#   project_homepage        project()'s HOMEPAGE_URL
#   project_description     project()'s DESCRIPTION
#   project_contact         GREET_CONTACT
#   project_maker           who the installer says made it (its WiX
#                           source's Manufacturer)
#   changelog_version       the version of packaging/changelog's top entry
#   download_url URL        whether URL is http(s), a host, and a path of the
#                           characters addresses are made of, which no
#                           file's quoting can be broken by
#   not_download_url TOOL URL  says why URL is not one
#   download_folder GREET_JSON VERSION
#                           the download folder (--url) that a release's
#                           greet.json names, when it names one
#   public_key FILE         FILE's public key in PEM, when it is one alone
#   release_rows            the release's Linux builds, a row a line
#   source_files            the source's files, one a line
#   source_tarball OUT VERSION EPOCH FILE...
#                           the source tarball of the FILEs

project_version() { sed -n 's/^ *VERSION \([0-9][0-9.]*\)$/\1/p' CMakeLists.txt | head -n 1; }
project_homepage() { sed -n 's/^ *HOMEPAGE_URL "\(.*\)"$/\1/p' CMakeLists.txt | head -n 1; }
project_description() { sed -n 's/^ *DESCRIPTION "\(.*\)"$/\1/p' CMakeLists.txt | head -n 1; }
changelog_version() { sed -n '1s/^greet (\([^)]*\)) .*$/\1/p' packaging/changelog; }
project_contact() { sed -n 's/^set(GREET_CONTACT "\(.*\)")$/\1/p' CMakeLists.txt | head -n 1; }
project_maker() { sed -n 's/.* Manufacturer="\([^"]*\)".*/\1/p' packaging/greet.wxs.in | head -n 1; }
download_url() { [[ $1 =~ ^https?://[A-Za-z0-9.-]+(:[0-9]+)?(/[A-Za-z0-9._~%/+-]*)?$ ]]; }
# not_download_url TOOL URL: why URL is refused, on standard error.
not_download_url() {
    echo "$1: --url $2 is not an address to serve from: http:// or https://, a host, and a path of" \
         "letters, digits and . _ ~ % / + -" >&2
}

# download_folder GREET_JSON VERSION: the address of the folder that the
# release VERSION's greet.json (Scoop's manifest of the zip, untrusted, read
# bounded) names the zip in, when it is a download folder (download_url).
download_folder() {
    local folder
    folder=$(/usr/bin/python3 -c 'import json, sys
url = json.loads(open(sys.argv[1], "rb").read(1 << 16)).get("url", "")
zip = "/" + sys.argv[2]
print(url[:-len(zip)] if isinstance(url, str) and url.endswith(zip) else "")' \
        "$1" "greet-$2-windows-x86.zip" 2>/dev/null) && download_url "$folder" || return 1
    printf '%s\n' "$folder"
}

# public_key FILE: FILE's text, when FILE is a regular file holding a public
# key in PEM and nothing else (base64 lines between the two markers), since
# it is written into a root, or published beside a release.
public_key() {
    local text nl=$'\n'
    [ -f "$1" ] && [ ! -L "$1" ] && text=$(head -c 4096 -- "$1") || return 1
    [[ $text =~ ^-----BEGIN\ PUBLIC\ KEY-----($nl[A-Za-z0-9+/=]+)+$nl-----END\ PUBLIC\ KEY-----$ ]] || return 1
    printf '%s\n' "$text"
}

# release_rows: the Linux releases, a row each: the build's folder, the
# tarball's architecture, the .deb's, the RPM's if any, and pacman's if any.
# One build of 32-bit ARM serves armel, armhf and armv7h.
release_rows() {
    printf '%s\n' release:x86_64:amd64:x86_64:x86_64 release-aarch64:aarch64:arm64:aarch64:aarch64 \
        release-arm:arm:armel release-arm:arm:armhf::armv7h release-i686:i686:i386::i686 \
        release-ppc64le:ppc64le:ppc64el:ppc64le release-s390x:s390x:s390x:s390x \
        release-riscv64:riscv64:riscv64:riscv64:riscv64
}

# source_files: the source's files, from git in a checkout (its top folder,
# the working one), otherwise every file but build/ and SOURCE_DATE_EPOCH (a
# source tarball's, or the box's copy of the source).
source_files() {
    if [ "$(git rev-parse --show-toplevel 2>/dev/null)" = "$PWD" ]; then
        git ls-files
    else
        find . -path ./build -prune -o -type f ! -path ./SOURCE_DATE_EPOCH -print | sed 's|^\./||'
    fi
}

# source_tarball OUT VERSION EPOCH FILE...: the source, the FILEs under
# greet-VERSION/, with SOURCE_DATE_EPOCH (EPOCH) beside them, in name order,
# owned by root, 0644 or 0755, all of the one time. Made so by the release
# (tools/build-release), and by the host of the same files (tools/release),
# which takes the release's only when it is the same bytes.
source_tarball() {
    local stage out=$1 top=greet-$2 epoch=$3
    shift 3
    stage=$(mktemp -d) || return 1
    local status=0
    { mkdir "$stage/$top" && printf '%s\0' "$@" | tar --null -T - -cf - | tar -xf - -C "$stage/$top" &&
        echo "$epoch" >"$stage/$top/SOURCE_DATE_EPOCH" &&
        (cd "$stage" && find "$top" -print0 | sort -z |
            tar --null --no-recursion --format=gnu --owner=0 --group=0 --numeric-owner \
                --mtime="@$epoch" --mode='go=u,go-w' -T - -cf -) | gzip -9n >"$out"; } || status=1
    rm -rf "$stage"
    return "$status"
}
