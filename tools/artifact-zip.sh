# greet.exe in a zip, greet-VERSION-windows-x86.zip, for the Windows row.
# greet.exe is signed, when it is, before it is packed, so that the zip and
# the installer (tools/artifact-msi.sh, which the same step packs) hold the
# same signed exe.
zip_files() {
    local build
    IFS=: read -r build _ <<<"$2"
    case $build in windows-*) echo "greet-$1-$build.zip ${build#windows-}" ;; esac
}
zip_build() {
    local step=$1 sign=$2 signed=$3 dist=$4 version=$5 row build
    shift 5
    for row; do
        IFS=: read -r build _ <<<"$row"
        case $build in windows-*) ;; *) continue ;; esac
        "$step" "$build" cmake --workflow --preset "$build" --fresh
        ! signed_kind authenticode "$signed" ||
            "$step" sign-exe "$sign" authenticode "build/$build/greet.exe" "build/$build/greet.exe"
        "$step" "package-$build" fakeroot cpack --preset "$build"
        cp "build/$build/greet-$version-$build.zip" "$dist/"
    done
}
zip_program() {
    local top file work status=0
    top=$(basename "$1" .zip)
    file=$(realpath "$1") && work=$(mktemp -d) || return 1
    (cd "$work" && cmake -E tar xf "$file") && cp "$work/$top/greet.exe" "$2" || status=1
    rm -rf "$work"
    [ "$status" -eq 0 ] && echo greet.exe
}
zip_signature() { if signed_kind authenticode "$1"; then echo authenticode; else echo none; fi; }
