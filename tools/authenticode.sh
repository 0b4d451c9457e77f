# Authenticode signing for tools/release, with Debian's osslsigncode:
#
#   . tools/authenticode.sh
#   authenticode_check             the certificate and key can sign, now
#   authenticode_sign IN OUT       OUT is IN (an exe, an MSI) signed
#   authenticode_time              the signing time stated without a time
#                                  stamp: SOURCE_DATE_EPOCH, or the
#                                  certificate's start when that is later
#
# They read the variables
#   authenticode        a PKCS#12 file (certificate chain and key), or, with
#                       authenticode_key, the certificate chain in PEM
#   authenticode_key    a PKCS#11 URI of the key in a token, reached through
#                       the module GREET_PKCS11_MODULE
#   timestamp           the URL of an RFC 3161 time-stamping authority, or
#                       empty: the signing time is then authenticode_time's
#   homepage            the project's address, which Windows shows with the
#                       signature
# and the password of the PKCS#12 file, or the token's PIN, from
# GREET_AUTHENTICODE_PASSWORD, which reaches openssl and osslsigncode on
# their standard input or through the environment, never on a command line.
# Each prints what is wrong on standard error and returns 1.

# The signing certificate, in PEM, on standard output.
authenticode_certificate() {
    if [ -n "$authenticode_key" ]; then
        openssl x509 -in "$authenticode"
    else
        openssl pkcs12 -in "$authenticode" -passin env:GREET_AUTHENTICODE_PASSWORD -nokeys -clcerts |
            openssl x509
    fi
}

# A certificate issued after the commit still signs it, as at its start (as
# an OpenPGP key signs as at its creation), so that the same certificate and
# commit give the same bytes.
authenticode_time() {
    local not_before
    not_before=$(authenticode_certificate 2>/dev/null | openssl x509 -noout -startdate | sed 's/^notBefore=//') &&
        not_before=$(date -d "$not_before" +%s) || return 1
    [ "$not_before" -gt "$SOURCE_DATE_EPOCH" ] || not_before=$SOURCE_DATE_EPOCH
    echo "$not_before"
}

authenticode_sign() {
    local in=$1 out=$2 key time
    if [ -n "$authenticode_key" ]; then
        key=(-pkcs11module "$GREET_PKCS11_MODULE" -certs "$authenticode" -key "$authenticode_key")
    else
        key=(-pkcs12 "$authenticode")
    fi
    if [ -n "$timestamp" ]; then
        time=(-ts "$timestamp")
    else
        time=$(authenticode_time) || return 1
        time=(-time "$time")
    fi
    rm -f "$out"
    printf '%s' "$GREET_AUTHENTICODE_PASSWORD" |
        osslsigncode sign "${key[@]}" -readpass - -h sha256 "${time[@]}" \
            -n greet -i "$homepage" -in "$in" -out "$out"
}

authenticode_check() {
    local certificate subject usage not_before not_after at times probe
    [ -f "$authenticode" ] || { echo "no file $authenticode to sign with (--authenticode)" >&2; return 1; }
    if [ -z "${GREET_AUTHENTICODE_PASSWORD+set}" ]; then
        echo "GREET_AUTHENTICODE_PASSWORD is not set: the password of $authenticode," \
             "or the token's PIN" >&2
        return 1
    fi
    if [ -n "$authenticode_key" ]; then
        if [ ! -f "${GREET_PKCS11_MODULE:-}" ]; then
            echo "GREET_PKCS11_MODULE names no file: the PKCS#11 module for $authenticode_key" >&2
            return 1
        fi
    fi
    certificate=$(authenticode_certificate 2>/dev/null) || {
        if [ -n "$authenticode_key" ]; then
            echo "$authenticode holds no certificate in PEM" >&2
        else
            echo "cannot open $authenticode with GREET_AUTHENTICODE_PASSWORD:" \
                 "a wrong password, or not a PKCS#12 file" >&2
        fi
        return 1
    }
    subject=$(openssl x509 -noout -subject -nameopt oneline <<<"$certificate" | sed 's/^subject= *//')
    usage=$(openssl x509 -noout -ext extendedKeyUsage <<<"$certificate" 2>/dev/null | sed -n '2,$p' | xargs)
    if [[ ",$usage," != *", Code Signing,"* && ",$usage," != *",Code Signing,"* ]]; then
        echo "the certificate of $subject is not for code signing" \
             "(extended key usage: ${usage:-none})" >&2
        return 1
    fi
    not_before=$(openssl x509 -noout -startdate <<<"$certificate" | sed 's/^notBefore=//')
    not_after=$(openssl x509 -noout -enddate <<<"$certificate" | sed 's/^notAfter=//')
    # Valid now, and, with no time stamp, at the time the signature states.
    times=("$(date +%s)")
    if [ -z "$timestamp" ]; then
        at=$(authenticode_time) || { echo "cannot read the start of the certificate of $subject" >&2; return 1; }
        times+=("$at")
    fi
    for at in "${times[@]}"; do
        if [ "$at" -lt "$(date -d "$not_before" +%s)" ]; then
            echo "the certificate of $subject is not valid yet at $(date -u -d "@$at"): from $not_before" >&2
            return 1
        fi
        if [ "$at" -gt "$(date -d "$not_after" +%s)" ]; then
            echo "the certificate of $subject has expired at $(date -u -d "@$at"): it ended $not_after" >&2
            return 1
        fi
    done
    # A trial signature of a small script finds a wrong PIN, a key that is
    # not the certificate's, and an authority that does not answer.
    probe=$(mktemp -d)
    echo 'Write-Output greet' >"$probe/probe.ps1"
    if ! authenticode_sign "$probe/probe.ps1" "$probe/signed.ps1" >"$probe/log" 2>&1; then
        if grep -q 'key values mismatch' "$probe/log"; then
            echo "the key ${authenticode_key:-in $authenticode} is not the key of the certificate" \
                 "of $subject" >&2
        elif grep -q 'PIN incorrect\|Login failed' "$probe/log"; then
            echo "the token refuses the PIN in GREET_AUTHENTICODE_PASSWORD for $authenticode_key" >&2
        else
            # What osslsigncode said, without its notes on what it read.
            echo "cannot sign with the key of $subject:" \
                 "$(grep -v -e '^Engine ' -e '^Script ' -e '^Signature position' "$probe/log" |
                    head -n 4 | tr '\n' ' ')" >&2
        fi
        rm -rf "$probe"
        return 1
    fi
    rm -rf "$probe"
    echo "$subject"
}
