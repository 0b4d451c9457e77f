# What the checks (tests/*-check) share. Sourced first, after set -euo pipefail:
#
#   . tests/lib.sh
#   say MESSAGE...          MESSAGE on standard output, after the check's name
#                           (its file's: "repo-check: ...")
#   die MESSAGE...          "NAME: FAILED: MESSAGE" on standard error, and exit 1
#   at_exit COMMAND         the bash COMMAND run when the check exits, however it
#                           exits: the last added first, each whatever the others
#                           do; the same COMMAND added again is run once
#   work_folder NAME [DIR]  work, a new folder greet-NAME.XXXXXX in TMPDIR (or
#                           DIR, /var/tmp when not given), removed on exit after
#                           every COMMAND of at_exit
#   listening PID FILE      waits, 5 s at most, for the server PID, started on
#                           loopback, to name its port in FILE: alone on a line,
#                           as tests/tsa.py and tests/slow-http.py write it, or
#                           as python's http.server logs it ("Serving HTTP on
#                           ADDRESS port PORT ..."); sets port, and server to
#                           PID, which is killed on exit; fails if no port comes
#   free_port               a port that was free on loopback as it looked
#   http_server DIR [PORT]  python's http.server of DIR on loopback, on PORT or
#                           a free port, its log in $work/http.log, waited for
#                           as listening does
#   fingerprint USER_ID     the fingerprint of the first key that gpg lists
#                           for USER_ID (in GNUPGHOME)
#   next_version VERSION N  VERSION with its patch number raised by N
#   raised_tree TREE NEW    TREE, a new clone of this commit whose version
#                           (CMakeLists.txt's VERSION) is NEW
#   changelog_entry TREE NEW CHANGELOG
#                           TREE's packaging/changelog: NEW's entry on top of
#                           the entries of CHANGELOG, as a maintainer adds it,
#                           committed

check_name=${0##*/}
say() { printf '%s: %s\n' "$check_name" "$*"; }
die() { printf '%s: FAILED: %s\n' "$check_name" "$*" >&2; exit 1; }

exit_hooks=()
at_exit() {
    local hook
    for hook in "${exit_hooks[@]}"; do [ "$hook" != "$1" ] || return 0; done
    exit_hooks=("$1" "${exit_hooks[@]}")
}
# (A hook that fails is passed over: || turns set -e off inside it.)
run_exit_hooks() {
    local hook
    for hook in "${exit_hooks[@]}"; do eval "$hook" || true; done
}
trap run_exit_hooks EXIT

work_folder() {
    work=$(mktemp -d "${TMPDIR:-${2:-/var/tmp}}/greet-$1.XXXXXX")
    exit_hooks+=('rm -rf "$work"')
}

server=""
listening() {
    local _
    server=$1
    at_exit '[ -z "$server" ] || kill "$server" 2>/dev/null || true'
    for _ in $(seq 50); do
        port=$(sed -n -e 's/^\([0-9][0-9]*\)$/\1/p' -e 's/^Serving HTTP on [0-9.]* port \([0-9][0-9]*\) .*/\1/p' \
            "$2" 2>/dev/null | head -n 1)
        [ -z "$port" ] || return 0
        sleep 0.1
    done
    return 1
}

free_port() {
    /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

http_server() {
    python3 -u -m http.server --bind 127.0.0.1 --directory "$1" "${2:-0}" >"$work/http.log" 2>&1 &
    listening $! "$work/http.log"
}

fingerprint() {
    gpg --batch --with-colons --list-keys "$1" 2>/dev/null | awk -F : '$1 == "fpr" { print $10; exit }'
}

next_version() {
    local major minor patch
    IFS=. read -r major minor patch <<<"$1"
    printf '%s.%s.%s\n' "$major" "$minor" $((patch + $2))
}

raised_tree() {
    local old
    old=$(. tools/project.sh && project_version)
    git clone -q --no-hardlinks . "$1"
    git -C "$1" checkout -q "$(git rev-parse HEAD)"
    sed -i "s/^    VERSION ${old//./\\.}\$/    VERSION $2/" "$1/CMakeLists.txt"
    [ "$(cd "$1" && . tools/project.sh && project_version)" = "$2" ] ||
        die "CMakeLists.txt's VERSION line did not take $2"
}

changelog_entry() {
    local entries
    # (Read whole first, as CHANGELOG may be TREE's own; the x keeps its last newlines.)
    entries=$(cat "$3" && echo x)
    {
        printf 'greet (%s) stable; urgency=medium\n\n  * The version raised.\n\n' "$2"
        printf ' -- @GREET_CONTACT@  %s\n\n' "$(LC_ALL=C date -u -R)"
        printf '%s' "${entries%x}"
    } >"$1/packaging/changelog"
    git -C "$1" -c user.name=test -c user.email=test@example.org commit -q -am "greet $2"
}
