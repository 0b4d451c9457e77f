# RPM packages, greet-VERSION-1.ARCH.rpm, for the Linux rows that name RPM's
# architecture, made by its build's package workflow
# (tools/artifact-tarball.sh). Signed, they are signed after they are made
# (tools/build-release), and their header and payload stay the unsigned
# ones'.
rpm_files() {
    local build rpm
    IFS=: read -r build _ _ rpm _ <<<"$2"
    case $build in release*) [ -z "$rpm" ] || echo "greet-$1-1.$rpm.rpm $rpm" ;; esac
}
rpm_build() {
    local dist=$4 version=$5 row build rpm
    shift 5
    for row; do
        IFS=: read -r build _ _ rpm _ <<<"$row"
        case $build in release*) [ -z "$rpm" ] || cp "build/$build/greet-$version-1.$rpm.rpm" "$dist/" ;; esac
    done
}
# (The payload through a file, not a pipe: cpio ends at the archive's
# trailer, and rpm2cpio, writing on past it into a closed pipe, would fail.)
rpm_program() {
    local status=0
    rpm2cpio "$1" >"$2.cpio" && cpio --quiet -i --to-stdout ./usr/bin/greet <"$2.cpio" >"$2" || status=1
    rm -f "$2.cpio"
    [ "$status" -eq 0 ] && echo usr/bin/greet
}
rpm_signature() { if signed_kind openpgp "$1"; then echo rpm; else echo none; fi; }
