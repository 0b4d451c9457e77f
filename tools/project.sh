# The project's version, address and contact as CMakeLists.txt states them,
# and the form of an address that the release's manifests and the
# repositories quote. Sourced by tools/release, tools/publish, .ci/run and the
# checks:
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

# public_key FILE: FILE's text, when FILE is a regular file holding a public
# key in PEM and nothing else (base64 lines between the two markers), since
# it is written into a root, or published beside a release.
public_key() {
    local text nl=$'\n'
    [ -f "$1" ] && [ ! -L "$1" ] && text=$(head -c 4096 -- "$1") || return 1
    [[ $text =~ ^-----BEGIN\ PUBLIC\ KEY-----($nl[A-Za-z0-9+/=]+)+$nl-----END\ PUBLIC\ KEY-----$ ]] || return 1
    printf '%s\n' "$text"
}
