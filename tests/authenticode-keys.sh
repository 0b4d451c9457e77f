# shellcheck shell=bash disable=SC2034,SC2154 # keys is the caller's; tsa is for it
# Throwaway Authenticode keys, and a time-stamping authority on loopback
# (tests/tsa.py), for the checks that sign a release for Windows. Sourced,
# after tests/lib.sh; $keys is the folder the keys go in.
#
#   authenticode_ca                 ca.key and ca.pem, a CA dated three days
#                                   before the commit, with ext.cnf, the
#                                   extensions its certificates take
#   issue NAME SECTION WHEN DAYS    NAME.key and NAME.pem, issued by the CA at
#                                   WHEN (a date's words, or @EPOCH), for DAYS
#   authenticode_tsa PORT_FILE      tsa.key, tsa.pem and tsa.cnf, and the
#                                   authority started (tests/lib.sh's
#                                   listening: killed on exit), its address
#                                   in tsa once it listens
#
# The certificates issued before the commit (before_commit DAYS) stay valid
# for the commit's time however old the commit is, so that the check of an
# old commit passes as it did when it was new; days is the commit's age.

commit_time=$(git log -1 --format=%ct)
days=$(( ($(date +%s) - commit_time) / 86400 ))

# at WHEN COMMAND...: COMMAND with the clock at WHEN (a date's words, or @EPOCH).
at() { local when=$1; shift; TZ=UTC0 faketime "$(date -u -d "$when" '+%Y-%m-%d %H:%M:%S')" "$@"; }
before_commit() { echo "@$((commit_time - $1 * 86400))"; }

authenticode_ca() {
    cat >"$keys/ext.cnf" <<'END'
[codesign]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
[tls]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = serverAuth
[tsa]
basicConstraints = critical, CA:FALSE
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, timeStamping
END
    openssl genrsa -out "$keys/ca.key" 2048 2>/dev/null
    at "$(before_commit 3)" openssl req -x509 -key "$keys/ca.key" -out "$keys/ca.pem" -days $((days + 400)) \
        -subj "/CN=greet test CA" -addext 'basicConstraints=critical,CA:TRUE' \
        -addext 'keyUsage=critical,keyCertSign,cRLSign' 2>/dev/null
}

issue() {
    openssl req -newkey rsa:2048 -nodes -keyout "$keys/$1.key" -out "$keys/$1.csr" \
        -subj "/CN=greet $1" 2>/dev/null
    at "$3" openssl x509 -req -in "$keys/$1.csr" -CA "$keys/ca.pem" -CAkey "$keys/ca.key" \
        -CAcreateserial -days "$4" -extfile "$keys/ext.cnf" -extensions "$2" -out "$keys/$1.pem" 2>/dev/null
}

authenticode_tsa() {
    issue tsa tsa "$(before_commit 2)" $((days + 32))
    cat >"$keys/tsa.cnf" <<END
[tsa]
default_tsa = greet_tsa
[greet_tsa]
serial = $keys/tsa.serial
signer_cert = $keys/tsa.pem
certs = $keys/ca.pem
signer_key = $keys/tsa.key
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256, sha384, sha512
accuracy = secs:1
ess_cert_id_chain = no
ess_cert_id_alg = sha256
END
    echo 01 >"$keys/tsa.serial"
    python3 tests/tsa.py "$keys/tsa.cnf" "$1" &
    listening $! "$1" || return 1
    tsa=http://127.0.0.1:$port
}
