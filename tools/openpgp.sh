# OpenPGP signing with gpg, for tools/release and tools/publish:
#
#   . tools/openpgp.sh
#   openpgp_check KEY             KEY is a secret key of gpg's keyring that can sign,
#                                 and the only one KEY names
#   openpgp_keys LIST KEY         the fingerprints of the keys KEY names, a line
#                                 each: LIST is --list-secret-keys or --list-keys;
#                                 or of the keys in the file KEY, with --show-keys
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
#
# A key with a passphrase signs when gpg-agent holds the passphrase: at a
# terminal, the agent's pinentry asks for it there, at openpgp_check, before
# anything is made, and keeps it for the signatures that follow (even those
# made in the background, whose standard input is not the terminal:
# GPG_TTY tells the agent which terminal to ask at); unattended, the agent
# holds it preset (allow-preset-passphrase and gpg-preset-passphrase, as
# RELEASING.md shows).

if [ -z "${GPG_TTY:-}" ] && tty -s 2>/dev/null; then
    GPG_TTY=$(tty)
    export GPG_TTY
fi

# A user ID that two keys share (an old key and its successor) names both,
# and gpg would take either without a word.
openpgp_keys() {
    gpg --batch --with-colons "$1" -- "$2" 2>/dev/null |
        awk -F : '$1 == "pub" || $1 == "sec" { primary = 1; next } primary && $1 == "fpr" { print $10; primary = 0 }'
}

openpgp_check() {
    local probe status=0 matched
    if ! gpg --batch --list-secret-keys -- "$1" >/dev/null 2>&1; then
        echo "no secret key $1 in the keyring (${GNUPGHOME:-~/.gnupg}) to sign with" >&2
        return 1
    fi
    matched=$(openpgp_keys --list-secret-keys "$1")
    if [ "$(grep -c . <<<"$matched")" -gt 1 ]; then
        echo "$1 names more than one secret key of the keyring: ${matched//$'\n'/ }; give the fingerprint" \
             "of the one to sign with" >&2
        return 1
    fi
    probe=$(mktemp -d)
    echo greet >"$probe/probe"
    gpg --batch --yes --local-user "$1" --detach-sign --output "$probe/probe.sig" -- "$probe/probe" \
        2>"$probe/log" || status=$?
    if [ "$status" != 0 ]; then
        echo "the key $1 cannot sign: $(tail -n 3 "$probe/log" | tr '\n' ' ')" >&2
        ! grep -q -i -e 'ioctl' -e 'pinentry' -e 'passphrase' -e 'cancel' "$probe/log" ||
            echo "its passphrase is wanted, and gpg-agent has it not and cannot ask for it here: run at a" \
                 "terminal, where it asks, or preset it in gpg-agent (RELEASING.md, \"Making the key, and a key with a passphrase\")" >&2
    fi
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
