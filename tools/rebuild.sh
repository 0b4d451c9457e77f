# The buildinfo's packages in a Debian 13 root, for tools/release --rebuild
# (tools/release), once tools/root.sh is sourced:
#
#   . tools/rebuild.sh
#   rebuild_install ROOT WANTED MOVED
#
# installs in the root ROOT each package of the file WANTED ("name[:arch]=
# version" a line, as tools/buildinfo.py list prints them, so each a Debian
# package name and version) at its version, or, where the archive no longer
# has that version, the archive's, named in the file MOVED as
# "name (= version)" (a package the archive does not have at all is
# refused, never looked up as a pattern); apt is given them as packages and nothing else (after
# --). Then it checks that the root holds exactly those packages, at those
# versions, beside what the root held before, as it was (tools/buildinfo.py
# check), and names each one that differs. apt's output goes to standard
# output; it returns 1 when the install or the check fails.

rebuild_install() {
    local root=$1 wanted=$2 moved=$3 state status=0
    local query='dpkg-query -W -f "\${db:Status-Abbrev} \${Package}:\${Architecture} \${Version}\n"'
    state=$(mktemp -d)
    root_run "$root" "$query" </dev/null >"$state/before" || { rm -rf "$state"; return 1; }
    root_run "$root" '
        mapfile -t wanted
        install=()
        : >/moved
        for entry in "${wanted[@]}"; do
            name=${entry%%=*} version=${entry#*=}
            if apt-cache madison -- "$name" | awk -F " *[|] *" -v v="$version" "\$2 == v { found = 1 } END { exit !found }"; then
                install+=("$entry")
            elif apt-cache madison -- "$name" | awk -F " *[|] *" -v n="${name%%:*}" "{ sub(/^ +/, \"\") } \$1 == n { found = 1 } END { exit !found }"; then
                echo "$name (= $version)" >>/moved
                install+=("$name")
            else
                echo "the archive has no package $name" >&2
                exit 1
            fi
        done
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends --allow-downgrades \
            -- "${install[@]}"' <"$wanted" || status=1
    [ "$status" != 0 ] || root_run "$root" 'cat /moved' </dev/null >"$moved" || status=1
    [ "$status" != 0 ] || root_run "$root" "$query" </dev/null >"$state/after" || status=1
    [ "$status" != 0 ] || /usr/bin/python3 tools/buildinfo.py check "$wanted" "$moved" "$state/before" "$state/after" || status=1
    rm -rf "$state"
    return "$status"
}
