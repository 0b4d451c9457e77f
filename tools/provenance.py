#!/usr/bin/python3
"""A release's SLSA provenance, for tools/release, on the host that signs:

  provenance.py public KEY.pem      the public key of the Ed25519 private key
                                    KEY.pem (PKCS#8 PEM), in PEM, on standard
                                    output
  provenance.py wanted PACKAGES     PACKAGES's packages, one a line as
                                    apt-cache show takes them: name=version,
                                    or name:arch=version for another
                                    architecture's
  provenance.py make --key KEY.pem --dist DIST --version VERSION
                     --homepage URL --builder URI --packages PACKAGES
                     [--commit SHA1] [--option NAME=VALUE]...
                     [--rebuild BUILDINFO] [--source LINE]...  <RECORDS
                                    DIST/greet-VERSION.intoto.jsonl

PACKAGES is what the release was made with as the host read it, "name (=
version)" or "name:arch (= version)" a line (buildinfo_depends in
tools/packages.sh, of the dpkg status of the root the release was made in, or
of this machine): never the buildinfo that came out of a box, which
tools/release checks against it (tools/buildinfo.py same).

The key's password, if it has one, is in GREET_PROVENANCE_PASSWORD; it
reaches nothing but the key's decryption.

The bundle holds one line: a DSSE envelope of an in-toto Statement v1 whose
predicate is SLSA provenance v1. Its subjects are the files SHA256SUMS lists
(but the bundle), by the names SHA256SUMS uses; its resolved dependencies are
the source tarball, the commit, and every package of PACKAGES with its
package URL (as the SBOMs write them) and the SHA-256 of its .deb from the
archive's index: RECORDS, the index's records of those packages (apt-cache
show's output). Nothing in it is a time but SOURCE_DATE_EPOCH's, and Ed25519
signatures are deterministic, so the same key and release give the same bytes.

Each prints what is wrong on standard error and exits 1.
"""
import argparse
import base64
import hashlib
import json
import os
import re
import sys

from cryptography.hazmat.primitives import serialization
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PrivateKey
from debian import deb822

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from publish import NotSums, read_sums  # noqa: E402

PAYLOAD_TYPE = "application/vnd.in-toto+json"
STATEMENT_TYPE = "https://in-toto.io/Statement/v1"
PREDICATE_TYPE = "https://slsa.dev/provenance/v1"
HOST_ARCH = "amd64"  # a release is made on amd64


class Failed(Exception):
    pass


def private_key(path, variable="GREET_PROVENANCE_PASSWORD", kind="provenance"):
    """The Ed25519 key of PATH, opened with the password in VARIABLE if set."""
    try:
        with open(path, "rb") as file:
            pem = file.read()
    except OSError as error:
        raise Failed(f"cannot read the {kind} key {path}: {error.strerror}")
    password = os.environb.get(variable.encode())
    try:
        key = serialization.load_pem_private_key(pem, password or None)
    except TypeError:
        if password:
            raise Failed(f"{path} has no password, but {variable} is set")
        raise Failed(f"{path} has a password: set {variable}")
    except ValueError:
        if password:
            raise Failed(f"cannot open {path} with {variable}: a wrong password, "
                         "or not a private key in PEM")
        raise Failed(f"{path} is not a private key in PEM")
    if not isinstance(key, Ed25519PrivateKey):
        raise Failed(f"{path} is not an Ed25519 key (openssl genpkey -algorithm ed25519)")
    return key


def public_pem(key):
    return key.public_key().public_bytes(serialization.Encoding.PEM,
                                         serialization.PublicFormat.SubjectPublicKeyInfo)


def sha256(path):
    digest = hashlib.sha256()
    with open(path, "rb") as file:
        for block in iter(lambda: file.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


PACKAGE = re.compile(r"([a-z0-9][a-z0-9+.-]*)(?::([a-z0-9-]+))? \(= ([A-Za-z0-9.+~:-]+)\)")


def host_packages(path):
    """PATH's packages, as buildinfo_depends prints them: (name, arch or None, version)."""
    packages = []
    with open(path, encoding="utf-8") as file:
        for line in file:
            match = PACKAGE.fullmatch(line.rstrip("\n"))
            if not match:
                raise Failed(f"{path}: not a package at a version: {line.rstrip()}")
            packages.append(match.groups())
    if not packages:
        raise Failed(f"{path} lists no packages")
    return packages


def index_digests(stream):
    """(package, architecture, version) -> the SHA-256 of its .deb, from index records."""
    digests = {}
    for record in deb822.Packages.iter_paragraphs(stream, use_apt_pkg=False):
        if "SHA256" not in record:
            continue  # dpkg's own record of an installed package, which has none
        key = (record["Package"], record["Architecture"], record["Version"])
        if digests.setdefault(key, record["SHA256"]) != record["SHA256"]:
            raise Failed(f"the archive's indexes give {key[0]} {key[2]} ({key[1]}) two SHA-256s")
    return digests


def sums(dist):
    """SHA256SUMS's files, in its order, and their SHA-256 as it gives them."""
    with open(os.path.join(dist, "SHA256SUMS"), "rb") as file:
        data = file.read()
    try:
        return read_sums(data)
    except NotSums as error:
        raise Failed(f"SHA256SUMS: {error}")


def resolved(packages, records):
    """The resolved dependencies of each package of the file PACKAGES: its
    package URL and the SHA-256 of its .deb, from RECORDS (index records)."""
    dependencies = []
    digests = index_digests(records)
    missing = []
    for name, arch, package_version in host_packages(packages):
        for candidate in ([arch] if arch else [HOST_ARCH, "all"]):
            digest = digests.get((name, candidate, package_version))
            if digest:
                dependencies.append({"uri": f"pkg:deb/debian/{name}@{package_version}?arch={candidate}",
                                     "digest": {"sha256": digest}})
                break
        else:
            missing.append(f"{name}{':' + arch if arch else ''} {package_version}")
    if missing:
        raise Failed("the archive's index has no .deb of these packages of the release's: " + ", ".join(missing))
    return dependencies


def slsa(subjects, definition, details):
    """An in-toto Statement v1 of SUBJECTS whose predicate is SLSA provenance v1."""
    return {"_type": STATEMENT_TYPE, "subject": subjects, "predicateType": PREDICATE_TYPE,
            "predicate": {"buildDefinition": definition, "runDetails": details}}


def statement(args, records):
    dist, version = args.dist, args.version
    bundle = f"greet-{version}.intoto.jsonl"
    subjects = []
    for name, digest in sums(dist):
        if name == bundle:
            continue
        if sha256(os.path.join(dist, name)) != digest:
            raise Failed(f"{name} is not the file SHA256SUMS lists")
        subjects.append({"name": name, "digest": {"sha256": digest}})

    def artifact(name, media_type=None):
        descriptor = {"name": name, "digest": {"sha256": sha256(os.path.join(dist, name))}}
        if media_type:
            descriptor["mediaType"] = media_type
        return descriptor

    source = artifact(f"greet-{version}.tar.gz", "application/gzip")
    dependencies = [source]
    if args.commit:
        dependencies.append({"name": "greet", "digest": {"gitCommit": args.commit}})
    dependencies += resolved(args.packages, records)

    options = {}
    for option in args.option:
        name, _, value = option.partition("=")
        options[name] = value
    if args.rebuild:
        options["--rebuild"] = {"name": os.path.basename(args.rebuild), "digest": {"sha256": sha256(args.rebuild)}}
    external = {"version": version}
    if args.commit:
        external["commit"] = args.commit
    external["options"] = options
    return slsa(subjects, {
        "buildType": f"{args.homepage}/provenance/release/v1",
        "externalParameters": external,
        "internalParameters": {"sources": args.source},
        "resolvedDependencies": dependencies,
    }, {
        "builder": {"id": args.builder},
        "byproducts": [artifact(f"greet-{version}.buildinfo", "text/plain"),
                       artifact(f"greet-{version}.spdx.json", "application/spdx+json"),
                       artifact(f"greet-{version}.cdx.json", "application/vnd.cyclonedx+json")],
    })


def key_id(key):
    """The key's id as securesystemslib computes it from the public key
    (SSlibKey.from_pem): the SHA-256 of the canonical JSON of its type,
    scheme and value, the raw public key in hex."""
    raw = key.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)
    value = {"keytype": "ed25519", "keyval": {"public": raw.hex()}, "scheme": "ed25519"}
    return hashlib.sha256(json.dumps(value, sort_keys=True, separators=(",", ":")).encode()).hexdigest()


def envelope(key, payload):
    """The DSSE envelope of PAYLOAD, signed over DSSE's pre-authentication
    encoding, naming the key: verifiers that pick the key by its id
    (securesystemslib) need it."""
    kind = PAYLOAD_TYPE.encode()
    pae = b"DSSEv1 %d %s %d %s" % (len(kind), kind, len(payload), payload)
    return {"payloadType": PAYLOAD_TYPE,
            "payload": base64.b64encode(payload).decode(),
            "signatures": [{"keyid": key_id(key), "sig": base64.b64encode(key.sign(pae)).decode()}]}


def compact(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":")).encode()


def write_envelope(path, key, value):
    """PATH, one line: the envelope of the statement VALUE, signed with KEY."""
    with open(path, "wb") as file:
        file.write(compact(envelope(key, compact(value))) + b"\n")


def main():
    parser = argparse.ArgumentParser(prog="tools/provenance.py")
    commands = parser.add_subparsers(dest="command", required=True)
    commands.add_parser("public").add_argument("key")
    commands.add_parser("wanted").add_argument("packages")
    make = commands.add_parser("make")
    for name in ("--key", "--dist", "--version", "--homepage", "--builder", "--packages"):
        make.add_argument(name, required=True)
    make.add_argument("--commit")
    make.add_argument("--rebuild")
    make.add_argument("--option", action="append", default=[])
    make.add_argument("--source", action="append", default=[])
    args = parser.parse_args()
    try:
        if args.command == "public":
            sys.stdout.buffer.write(public_pem(private_key(args.key)))
        elif args.command == "wanted":
            for name, arch, version in host_packages(args.packages):
                print(f"{name}{':' + arch if arch else ''}={version}")
        else:
            key = private_key(args.key)
            write_envelope(os.path.join(args.dist, f"greet-{args.version}.intoto.jsonl"), key,
                           statement(args, sys.stdin))
    except Failed as error:
        print(error, file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
