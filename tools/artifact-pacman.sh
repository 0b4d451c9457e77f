# Arch Linux's packages, greet-VERSION-1-ARCH.pkg.tar.zst, for the Linux rows
# that name pacman's architecture, made with makepkg from the tarballs as
# released (tools/pacman.sh), so made after them. Signed, each has its
# binary detached signature beside it, NAME.sig.
pacman_files() {
    local build pacman
    IFS=: read -r build _ _ _ pacman <<<"$2"
    case $build in release*) [ -z "$pacman" ] || echo "greet-$1-1-$pacman.pkg.tar.zst $pacman" ;; esac
}
# pacman_rows DIST VERSION SOURCE ROW...: a row for tools/pacman.sh's
# PKGBUILD for each pacman architecture of the ROWs, its tarball as SOURCE
# and the file name (SOURCE/NAME) and SHA-256 of the tarball in DIST.
pacman_rows() {
    local dist=$1 version=$2 source=$3 row build arch pacman tarball
    shift 3
    for row; do
        IFS=: read -r build arch _ _ pacman <<<"$row"
        tarball=greet-$version-Linux-$arch.tar.gz
        case $build in
        release*) [ -z "$pacman" ] || echo "$pacman $source$tarball $(sha256sum <"$dist/$tarball" | cut -d ' ' -f 1)" ;;
        esac
    done
}
# pacman_packages DIST VERSION ROW...: the packages, made in a folder of
# their own from copies of the tarballs in DIST, put into DIST.
pacman_packages() {
    local dist=$1 version=$2 work rows row tarball status=0
    shift 2
    . tools/pacman.sh
    mapfile -t rows < <(pacman_rows "$dist" "$version" "" "$@")
    work=$(mktemp -d) || return 1
    for row in "${rows[@]}"; do
        read -r _ tarball _ <<<"$row"
        cp "$dist/$tarball" "$work/" || status=1
    done
    [ "$status" -eq 0 ] && pacman_make "$work" "${rows[@]}" && mv "$work"/*.pkg.tar.zst "$dist/" || status=1
    rm -rf "$work"
    return "$status"
}
pacman_build() {
    local step=$1 dist=$4 version=$5
    shift 5
    "$step" pacman pacman_packages "$dist" "$version" "$@"
}
pacman_program() { tar --zstd -xOf "$1" usr/bin/greet >"$2" && echo usr/bin/greet; }
pacman_signature() { if signed_kind openpgp "$1"; then echo pacman; else echo none; fi; }
