# Debian's packages, greet_VERSION_ARCH.deb, one for each Linux row, made by
# its build's package workflow (tools/artifact-tarball.sh).
deb_files() {
    local build deb
    IFS=: read -r build _ deb _ <<<"$2"
    case $build in release*) echo "greet_$1_$deb.deb $deb" ;; esac
}
deb_build() {
    local dist=$4 version=$5 row build deb
    shift 5
    for row; do
        IFS=: read -r build _ deb _ <<<"$row"
        case $build in release*) cp "build/$build/greet_${version}_$deb.deb" "$dist/" ;; esac
    done
}
# (Through a file, not a pipe, for the reason rpm_program says.)
deb_program() {
    local status=0
    dpkg-deb --fsys-tarfile "$1" >"$2.tar" && tar -xOf "$2.tar" ./usr/bin/greet >"$2" || status=1
    rm -f "$2.tar"
    [ "$status" -eq 0 ] && echo usr/bin/greet
}
deb_signature() { echo none; }
