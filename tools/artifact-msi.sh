# The installer, greet-VERSION-windows-x86.msi, for the Windows row, packed
# with the zip (tools/artifact-zip.sh), and signed itself, when it is.
msi_files() {
    local build
    IFS=: read -r build _ <<<"$2"
    case $build in windows-*) echo "greet-$1-$build.msi ${build#windows-}" ;; esac
}
msi_build() {
    local step=$1 sign=$2 signed=$3 dist=$4 version=$5 row build msi
    shift 5
    for row; do
        IFS=: read -r build _ <<<"$row"
        case $build in windows-*) ;; *) continue ;; esac
        msi=build/$build/greet-$version-$build.msi
        ! signed_kind authenticode "$signed" || "$step" sign-msi "$sign" authenticode "$msi" "$msi"
        cp "$msi" "$dist/"
    done
}
msi_program() {
    local work status=0
    work=$(mktemp -d) || return 1
    msiextract -C "$work" "$1" >/dev/null && cp "$work/Program Files/greet/greet.exe" "$2" || status=1
    rm -rf "$work"
    [ "$status" -eq 0 ] && echo "Program Files/greet/greet.exe"
}
msi_signature() { if signed_kind authenticode "$1"; then echo authenticode; else echo none; fi; }
