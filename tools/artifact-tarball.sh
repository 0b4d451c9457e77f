# The static builds' tarballs, greet-VERSION-Linux-ARCH.tar.gz, one for each
# Linux build (tools/artifact-formats.sh). Each build's package workflow
# (package for release, package-aarch64 for release-aarch64, ...) makes its
# tarball and its Debian and RPM packages.
tarball_files() {
    local build arch
    IFS=: read -r build arch _ <<<"$2"
    case $build in release*) echo "greet-$1-Linux-$arch.tar.gz $arch" ;; esac
}
tarball_build() {
    local step=$1 dist=$4 version=$5 row build arch
    shift 5
    for build in $(printf '%s\n' "$@" | cut -d : -f 1 | grep '^release' | uniq); do
        "$step" "package${build#release}" fakeroot cmake --workflow --preset "package${build#release}" --fresh
    done
    for row; do
        IFS=: read -r build arch _ <<<"$row"
        case $build in release*) cp "build/$build/greet-$version-Linux-$arch.tar.gz" "$dist/" ;; esac
    done
}
tarball_program() {
    local top
    top=$(basename "$1" .tar.gz)
    tar -xzOf "$1" "$top/bin/greet" >"$2" && echo bin/greet
}
tarball_signature() { echo none; }
