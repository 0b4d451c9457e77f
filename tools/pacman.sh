# Arch Linux's packages of the release, made with makepkg (Debian's), for
# tools/release:
#
#   . tools/pacman.sh
#   pacman_pkgbuild NAME ROW...   a PKGBUILD of the package NAME on standard
#                                 output; each ROW is "ARCH SOURCE SHA256", the
#                                 tarball of pacman's architecture ARCH, by
#                                 file name or address, and its SHA-256
#   pacman_make DIR ROW...        the package greet for each ROW (as above),
#                                 its SOURCE a file of DIR, put in DIR beside
#                                 the PKGBUILD.ARCH it was made from
#   pacman_srcinfo DIR            the .SRCINFO of DIR's PKGBUILD, as
#                                 makepkg --printsrcinfo writes it
#   pacman_binary_signature ASC SIG  SIG, the binary detached signature that
#                                 pacman reads, from the armored one ASC
#
# greet (the release's packages) and greet-bin (the AUR's) come from the one
# PKGBUILD: both install the tarball's bin/greet as it is (never stripped
# again), its man page and README, and the licence where Arch keeps it. The
# package's name, version, description, homepage and packager are
# CMakeLists.txt's (tools/project.sh).
#
# makepkg runs as an ordinary user (as root, as nobody), in a folder of
# $pacman_build made afresh, with a makepkg.conf of its own and none of the
# machine's or the user's, since the packages' .BUILDINFO names the folders and
# makepkg's settings: the same commit gives the same bytes anywhere, by anyone.
# The packages installed with pacman, which .BUILDINFO would list, are none
# (PACMAN=true): what made them is the buildinfo's Debian packages. One release
# at a time makes packages there.

pacman_build=/tmp/greet-makepkg

# quoted VALUE: VALUE in single quotes, as bash reads it.
pacman_quoted() { printf "'%s'" "${1//\'/\'\\\'\'}"; }

pacman_pkgbuild() {
    local name=$1 arch source sha256 row arches=()
    shift
    for row in "$@"; do arches+=("${row%% *}"); done
    printf '# Maintainer: %s\n' "$(project_contact)"
    printf 'pkgname=%s\npkgver=%s\npkgrel=1\n' "$name" "$(project_version)"
    printf 'pkgdesc=%s\n' "$(pacman_quoted "$(project_description)")"
    printf 'arch=(%s)\n' "${arches[*]}"
    printf 'url=%s\n' "$(pacman_quoted "$(project_homepage)")"
    printf 'license=(MIT)\n'
    if [ "$name" != greet ]; then
        printf "provides=('greet=%s')\nconflicts=(greet)\n" "$(project_version)"
    fi
    printf 'options=(!strip !debug)\n'
    for row in "$@"; do
        read -r arch source sha256 <<<"$row"
        printf 'source_%s=(%s)\nsha256sums_%s=(%s)\n' "$arch" "$(pacman_quoted "$source")" "$arch" "$sha256"
    done
    cat <<'END'

package() {
	cd greet-"$pkgver"-Linux-*/
	install -Dm755 bin/greet -t "$pkgdir/usr/bin/"
	install -Dm644 share/man/man1/greet.1.gz -t "$pkgdir/usr/share/man/man1/"
	install -Dm644 share/doc/greet/README.md -t "$pkgdir/usr/share/doc/greet/"
	install -Dm644 share/doc/greet/LICENSE -t "$pkgdir/usr/share/licenses/$pkgname/"
}
END
}

# pacman_makepkg FOLDER ARCH ARGS...: makepkg ARGS... for ARCH, as an
# ordinary user, in FOLDER/source, with FOLDER's own settings, work folder
# and package folder.
pacman_makepkg() {
    local folder=$1 arch=$2
    shift 2
    # The settings that make a package, and nothing of the machine's.
    cat >"$folder/makepkg.conf" <<END
CARCH=$arch
CHOST=$arch-pc-linux-gnu
PACKAGER=$(pacman_quoted "$(project_contact)")
BUILDDIR=$folder/work
PKGDEST=$folder/packages
SRCDEST=$folder/source
BUILDENV=(!distcc !color !ccache !check !sign)
OPTIONS=(!strip docs !libtool !staticlibs emptydirs !zipman !purge !debug !lto !autodeps)
INTEGRITY_CHECK=(sha256)
PKGEXT=.pkg.tar.zst
SRCEXT=.src.tar.zst
COMPRESSZST=(zstd -c -z -q -19 -)
END
    local as=()
    [ "$(id -u)" -ne 0 ] || as=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
    (cd "$folder/source" && "${as[@]}" env -u MAKEPKG_CONF -u PKGDEST -u SRCDEST -u SRCPKGDEST -u LOGDEST -u BUILDDIR \
        -u PKGEXT -u SRCEXT -u GPGKEY -u PACKAGER -u CARCH HOME="$pacman_build" PACMAN=true \
        makepkg --config "$folder/makepkg.conf" "$@")
}

# pacman_fresh: $pacman_build made afresh and empty.
pacman_fresh() {
    rm -rf "$pacman_build" 2>/dev/null || true
    mkdir -m 0755 "$pacman_build" ||
        { echo "cannot make $pacman_build: another user's release may be using it" >&2; return 1; }
}

# pacman_folder NAME PKGBUILD [SOURCE...]: $pacman_build/NAME, for
# pacman_makepkg, its source folder holding PKGBUILD (as PKGBUILD) and the
# SOURCEs, all the current user's (or nobody's).
pacman_folder() {
    local folder=$pacman_build/$1 pkgbuild=$2
    shift 2
    mkdir "$folder" "$folder/source" "$folder/work" "$folder/packages" &&
        cp -- "$pkgbuild" "$folder/source/PKGBUILD" || return 1
    [ "$#" -eq 0 ] || cp -- "$@" "$folder/source/" || return 1
    [ "$(id -u)" -ne 0 ] || chown -R nobody:nogroup "$folder"
}

# Each architecture is made from a PKGBUILD of its own, which lists only its
# own tarball, in a folder of its own: makepkg spends its time reading the
# PKGBUILD once for each architecture it lists, so this is what lets the
# architectures be made side by side. The logs follow in the rows' order.
pacman_make() {
    local dir=$1 row arch source pids=() status=0
    shift
    pacman_fresh || return 1
    for row in "$@"; do
        read -r arch source _ <<<"$row"
        pacman_pkgbuild greet "$row" >"$dir/PKGBUILD.$arch" &&
            pacman_folder "$arch" "$dir/PKGBUILD.$arch" "$dir/$source" || return 1
    done
    for row in "$@"; do
        arch=${row%% *}
        pacman_makepkg "$pacman_build/$arch" "$arch" --nodeps --noconfirm >"$pacman_build/$arch.log" 2>&1 &
        pids+=("$!")
    done
    for pid in "${pids[@]}"; do wait "$pid" || status=1; done
    for row in "$@"; do cat "$pacman_build/${row%% *}.log"; done
    [ "$status" -eq 0 ] && cp "$pacman_build"/*/packages/* "$dir/" || status=1
    rm -rf "$pacman_build"
    return "$status"
}

pacman_srcinfo() {
    pacman_fresh && pacman_folder srcinfo "$1/PKGBUILD" || return 1
    pacman_makepkg "$pacman_build/srcinfo" "$(uname -m)" --printsrcinfo
    rm -rf "$pacman_build"
}

# The armored signature's body is the binary signature: gpg unpacks it,
# checking the armor's checksum.
pacman_binary_signature() {
    gpg --batch --yes --dearmor --output "$2" "$1"
}
