# The Debian packages the project's scripts need, and the one way they get
# them. Sourced by build.sh, tests/run, tools/release, tools/build-release,
# bench/run and .ci/run:
#
#   . tools/packages.sh
#   need_packages SCRIPT PACKAGE...
#   have_packages SCRIPT PACKAGE...
#   buildinfo_depends [--admindir DIR] PACKAGE...
#
# On a Debian-based machine, need_packages installs the packages that are
# missing when run as root (adding the architecture of a PACKAGE:ARCH first),
# and otherwise names them with the command to install them and returns 1;
# have_packages never installs, and names them even to root. A
# package that Debian does not have for this machine's architecture is named
# and left out; the build's own checks then say what that means. Elsewhere it
# says what the packages provide and returns 0, leaving the rest to the
# build's own checks. A PACKAGE given more than once counts, and is named, once.

host_arch=$(dpkg --print-architecture 2>/dev/null || uname -m)

# What the release build needs: the compiler, CMake (with make), and musl.
build_packages=(cmake make g++ musl-dev)
# What every test needs besides: GoogleTest, binutils, strace, the man page's
# tools, the Debian and RPM packages' tools, git (for tests/lib.sh's clones
# of a raised version, which tests/lib-check tries), and the cross compiler for the
# Windows exe and the tools for its installer. On x86-64 also 32-bit Wine to
# run the exe, and the cross compilers, musl and qemu-user for the aarch64,
# 32-bit ARM, i686, ppc64le, s390x and riscv64 builds.
test_packages=(libgtest-dev binutils strace man-db groff-base dpkg-dev lintian rpm rpmlint git
               g++-mingw-w64-i686 wixl msitools faketime)
# The cross compilers and musl for the other release architectures, built on
# x86-64 (amd64), as Debian 13 has them.
cross_packages=(g++-aarch64-linux-gnu musl-dev:arm64 g++-arm-linux-gnueabi musl-dev:armel
                g++-i686-linux-gnu musl-dev:i386 g++-powerpc64le-linux-gnu musl-dev:ppc64el
                g++-s390x-linux-gnu musl-dev:s390x g++-riscv64-linux-gnu musl-dev:riscv64)
# What a release is made with; with the tools every Debian has that make
# its bytes too, the buildinfo lists them and all they depend on. makepkg's
# libalpm takes gnupg or gpg: gpg is named so that it is gpg, as on a Debian
# 13 machine made ready for the tests (lintian needs gpg), and not gnupg with
# its dirmngr, adduser and PAM.
release_packages=("${build_packages[@]}" "${cross_packages[@]}" dpkg-dev binutils rpm cpio wixl msitools
                  faketime fakeroot g++-mingw-w64-i686 jq makepkg gpg libarchive-tools zstd file)
essential_packages=(bash coreutils dpkg findutils grep gzip sed tar)
case $host_arch in
amd64)
    test_packages+=(wine wine32:i386 locales qemu-user)
    # Debian 12 has no musl for riscv64 (nor the architecture in its
    # archive), so there that build's tests skip, saying why.
    if [ "$(. /etc/os-release 2>/dev/null && echo "${ID:-}:${VERSION_ID:-}")" = debian:12 ]; then
        for package in "${cross_packages[@]}"; do
            [[ $package == *riscv64* ]] || test_packages+=("$package")
        done
        unset package
    else
        test_packages+=("${cross_packages[@]}")
    fi
    ;;
i386)
    test_packages+=(wine wine32 locales)
    ;;
esac

# buildinfo_depends [--admindir DIR] PACKAGE...: every installed package
# that PACKAGE (or PACKAGE:ARCH) is, or needs through Depends and
# Pre-Depends, one a line as "name (= version)", or "name:arch (= version)"
# for another architecture's, in name order; of this machine, or of the dpkg
# status in DIR (a root's).
buildinfo_depends() {
    local admindir=()
    [ "$1" != --admindir ] || { admindir=("--admindir=$2"); shift 2; }
    dpkg-query "${admindir[@]}" -W -f='${db:Status-Abbrev}\t${Package}\t${Architecture}\t${Version}\t${Multi-Arch}\t${Provides}\t${Pre-Depends}, ${Depends}\n' |
    awk -F '\t' -v host="$host_arch" -v roots="$*" '
        function strip(item) {        # "name:any (>= 1)" -> "name"
            sub(/^[ ]+/, "", item); sub(/[ (\[<].*$/, "", item); sub(/:.*$/, "", item)
            return item
        }
        # The installed package that satisfies NAME for a package of ARCH.
        function resolve(name, arch,    i, n, who) {
            if ((name ":" arch) in version) return name ":" arch
            if ((name ":all") in version) return name ":all"
            if ((name ":" host) in version && multiarch[name ":" host] == "foreign") return name ":" host
            n = split(providers[name], who, " ")
            for (i = 1; i <= n; ++i) {
                split(who[i], part, ":")
                if (part[2] == arch || part[2] == "all" || multiarch[who[i]] == "foreign") return who[i]
            }
            return ""
        }
        $1 ~ /^ii/ {
            key = $2 ":" $3
            version[key] = $4; multiarch[key] = $5; depends[key] = $7
            n = split($6, provided, ",")
            for (i = 1; i <= n; ++i) providers[strip(provided[i])] = providers[strip(provided[i])] " " key
        }
        END {
            n = split(roots, queue, " ")
            for (i = 1; i <= n; ++i) {
                split(queue[i], part, ":")
                queue[i] = resolve(part[1], part[2] == "" ? host : part[2])
                if (queue[i] == "") { print "buildinfo: " part[1] " is not installed" > "/dev/stderr"; failed = 1 }
            }
            for (i = 1; i <= n; ++i) {
                key = queue[i]
                if (key == "" || key in seen) continue
                seen[key] = 1
                split(key, part, ":")
                m = split(depends[key], items, ",")
                for (j = 1; j <= m; ++j) {
                    k = split(items[j], alternatives, "|")
                    for (a = 1; a <= k; ++a) {
                        name = strip(alternatives[a])
                        if (name == "") continue
                        found = resolve(name, part[2] == "all" ? host : part[2])
                        if (found != "") { queue[++n] = found; break }
                    }
                }
            }
            for (key in seen) {
                split(key, part, ":")
                print (part[2] == host || part[2] == "all" ? part[1] : key) " (= " version[key] ")"
            }
            exit failed
        }' | LC_ALL=C sort
}

have_packages() {
    local install=no
    need_packages "$@"
}

# Whether PACKAGE (or PACKAGE:ARCH) is installed: for this machine's
# architecture, or for all.
installed() {
    local name=${1%%:*} arch=${1#*:}
    [ "$arch" != "$1" ] || arch=$host_arch
    local status
    status=$(dpkg-query -W -f='${Architecture} ${Status}\n' "$name" 2>/dev/null)
    [[ $'\n'$status$'\n' == *$'\n'"$arch install ok installed"$'\n'* ||
       $'\n'$status$'\n' == *$'\n'"all install ok installed"$'\n'* ]]
}

# Whether apt has PACKAGE at all.
available() {
    local policy
    policy=$(apt-cache policy "$1" 2>/dev/null)
    [[ $policy == *"Candidate: "[0-9]* ]]
}

need_packages() {
    local script=$1 package packages=()
    shift
    for package in "$@"; do
        [[ " ${packages[*]} " == *" $package "* ]] || packages+=("$package")
    done
    set -- "${packages[@]}"
    if ! command -v dpkg-query >/dev/null; then
        echo "$script: not a Debian-based machine: make sure these (Debian's names) are there: $*" >&2
        return 0
    fi
    local missing=() arches=() arch
    for package in "$@"; do
        installed "$package" && continue
        missing+=("$package")
        arch=${package#*:}
        if [ "$arch" != "$package" ] && [ "$arch" != "$host_arch" ] &&
            ! dpkg --print-foreign-architectures | grep -qx "$arch"; then
            arches+=("$arch")
        fi
    done
    [ "${#missing[@]}" -gt 0 ] || return 0

    local add=""
    for arch in "${arches[@]}"; do
        add+="dpkg --add-architecture $arch && "
    done
    if [ "$(id -u)" -ne 0 ] || [ "${install:-yes}" = no ]; then
        echo "$script: missing ${missing[*]}; as root: ${add}apt-get update && apt-get install ${missing[*]}" >&2
        return 1
    fi
    for arch in "${arches[@]}"; do
        dpkg --add-architecture "$arch"
    done
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -q
    local wanted=()
    for package in "${missing[@]}"; do
        if available "$package"; then
            wanted+=("$package")
        else
            echo "$script: Debian has no $package for $host_arch; going on without it" >&2
        fi
    done
    [ "${#wanted[@]}" -gt 0 ] || return 0
    echo "$script: installing ${wanted[*]}"
    apt-get install -y -q --no-install-recommends "${wanted[@]}"
}
