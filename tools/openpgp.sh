# OpenPGP signing with gpg, for tools/release and tools/publish:
#
#   . tools/openpgp.sh
#   openpgp_check KEY             KEY is a secret key of gpg's keyring that can sign
#   openpgp_time EPOCH KEY...     the time to sign at: EPOCH, or the newest
#                                 creation of KEY's keys when later, never
#                                 later than now
#   openpgp_sign TIME ARGS...     gpg --batch ARGS..., signing as at TIME
#   rpm_sign TIME KEY RPM...      each RPM signed in place with KEY, as at TIME
#
# A signature made at a fixed time is the same bytes for the same key and
# data (RSA and EdDSA signatures are deterministic), so a signed release, or
# a repository, can be made again byte for byte. gpg refuses to sign at a time
# before the key was made, and apt refuses a signature made later than now.
# Keys come from gpg's keyring: GNUPGHOME, or ~/.gnupg. Each prints what is
# wrong on standard error and returns 1.

openpgp_check() {
    local probe status=0
    if ! gpg --batch --list-secret-keys -- "$1" >/dev/null 2>&1; then
        echo "no secret key $1 in the keyring (${GNUPGHOME:-~/.gnupg}) to sign with" >&2
        return 1
    fi
    probe=$(mktemp -d)
    echo greet >"$probe/probe"
    gpg --batch --yes --local-user "$1" --detach-sign --output "$probe/probe.sig" -- "$probe/probe" \
        2>"$probe/log" || status=$?
    [ "$status" = 0 ] || echo "the key $1 cannot sign: $(tail -n 3 "$probe/log" | tr '\n' ' ')" >&2
    rm -rf "$probe"
    return "$status"
}

openpgp_time() {
    local time=$1 key created now
    shift
    for key in "$@"; do
        for created in $(gpg --batch --with-colons --list-keys -- "$key" | awk -F : '$1 == "pub" || $1 == "sub" { print $6 }'); do
            [ "$created" -le "$time" ] || time=$created
        done
    done
    now=$(date +%s)
    [ "$time" -le "$now" ] || time=$now
    echo "$time"
}

openpgp_sign() {
    local time=$1 log status=0
    shift
    log=$(mktemp)
    gpg --batch --yes --no-tty --faked-system-time "$time!" "$@" 2>"$log" || status=$?
    # gpg warns of the faked time at every run; anything else is shown.
    grep -v 'running with faked system time' "$log" >&2 || true
    rm -f "$log"
    return "$status"
}

rpm_sign() {
    local time=$1 key=$2
    shift 2
    rpmsign --addsign --define "__gpg $(command -v gpg)" --define "_gpg_name $key" \
        --define "_gpg_sign_cmd_extra_args --batch --no-tty --faked-system-time $time!" -- "$@" </dev/null
}
