# The Debian packages the project's scripts need, and the one way they get
# them. Sourced by build.sh, tests/run, bench/run and .ci/run:
#
#   . tools/packages.sh
#   need_packages SCRIPT PACKAGE...
#
# On a Debian-based machine, need_packages installs the packages that are
# missing when run as root (adding the i386 architecture for a :i386 package),
# and otherwise names them with the command to install them and returns 1.
# Elsewhere it says what the packages provide and returns 0, leaving the rest
# to the build's own checks.

# What the release build needs: the compiler, CMake (with make), and musl.
build_packages=(cmake make g++ musl-dev)
# What every test needs besides: GoogleTest, binutils, the man page's tools,
# the Debian package's tools, and the cross compiler and 32-bit Wine for the
# Windows exe.
test_packages=(libgtest-dev binutils man-db groff-base dpkg-dev lintian
               g++-mingw-w64-i686 wine wine32:i386)

installed() {
    [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null)" = "install ok installed" ]
}

need_packages() {
    local script=$1
    shift
    if ! command -v dpkg-query >/dev/null; then
        echo "$script: not a Debian-based machine: make sure these (Debian's names) are there: $*" >&2
        return 0
    fi
    local package missing=()
    for package in "$@"; do
        installed "$package" || missing+=("$package")
    done
    [ "${#missing[@]}" -gt 0 ] || return 0

    local arch=""
    if printf '%s\n' "${missing[@]}" | grep -q ':i386$' &&
        ! dpkg --print-foreign-architectures | grep -qx i386; then
        arch="dpkg --add-architecture i386 && "
    fi
    if [ "$(id -u)" -ne 0 ]; then
        echo "$script: missing ${missing[*]}; as root: ${arch}apt-get update && apt-get install ${missing[*]}" >&2
        return 1
    fi
    echo "$script: installing ${missing[*]}"
    [ -z "$arch" ] || dpkg --add-architecture i386
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    apt-get install -y -q --no-install-recommends "${missing[@]}"
}
