#!/usr/bin/python3
"""A rebuilder's signed word that a release is what its buildinfo makes, for
tools/release --rebuild BUILDINFO --against DIST --attest KEY.pem, on the
host that signs:

  attest.py public KEY.pem          checks that KEY.pem (an Ed25519 private
                                    key, PKCS#8 PEM) opens
  attest.py copy DIST COPY          COPY, made here, a checked copy of the
                                    release DIST: its regular files alone
                                    (a link or any other kind of file is
                                    refused), at most MOST_FILES of them, none
                                    larger than LARGEST
  attest.py make --key KEY.pem --dist COPY --verdicts VERDICTS
                 --buildinfo BUILDINFO --version VERSION --homepage URL
                 --epoch SOURCE_DATE_EPOCH --packages PACKAGES --out FILE  <RECORDS
                                    FILE, the attestation

The key's password, if it has one, is in GREET_ATTEST_PASSWORD; it reaches
nothing but the key's decryption.

The attestation is one line: a DSSE envelope, naming the key's id, of an
in-toto Statement v1 whose predicate is SLSA provenance v1 of the rebuild
(buildType URL/provenance/rebuild/v1, RELEASING.md). Its subjects are the
files of COPY that the comparison (tools/compare-release --verdicts
VERDICTS) found "same" or "same but its signature", with the SHA-256 of
COPY's file, and none other; its external parameters the version and the
SHA-256 of BUILDINFO and of COPY's SHA256SUMS; its resolved dependencies
PACKAGES's packages, the root the rebuild was made in, as the release's
provenance names them (tools/provenance.py: RECORDS are their index
records); its byproducts every file's verdict. Its only time is
SOURCE_DATE_EPOCH, and Ed25519 signatures are deterministic, so the same
key, buildinfo and release give the same bytes. The same make run again on
a comparison that is kept (its copy, verdicts, packages and records) attests
it with another key.

Each prints what is wrong on standard error and exits 1.
"""
import argparse
import datetime
import json
import os
import shutil
import stat
import sys

sys.path.insert(0, os.path.dirname(os.path.realpath(__file__)))
from provenance import Failed, private_key, resolved, sha256, slsa, write_envelope  # noqa: E402

PASSWORD = "GREET_ATTEST_PASSWORD"
# The most files a release holds, and the largest (tools/publish.py's bound).
MOST_FILES = 1000
LARGEST = 64 << 20
ATTESTED = ("same", "same but its signature")
VERDICTS = ATTESTED + ("says the same", "set aside", "differs")


def copy(dist, out):
    """DIST's regular files into OUT, each read once, bounded."""
    count = 0
    os.mkdir(out, 0o755)
    for folder, folders, names in os.walk(dist):
        for name in sorted(folders + names):
            path = os.path.join(folder, name)
            shown = os.path.relpath(path, dist)
            if any(ord(character) < 32 for character in shown):
                raise Failed(f"{dist} holds a name with a control character: {shown!r}")
            mode = os.lstat(path).st_mode
            target = os.path.join(out, shown)
            if stat.S_ISDIR(mode):
                os.mkdir(target, 0o755)
                continue
            if not stat.S_ISREG(mode):
                raise Failed(f"{dist}/{shown} is not a regular file (a link, or a device): not a release's")
            count += 1
            if count > MOST_FILES:
                raise Failed(f"{dist} holds more than {MOST_FILES} files: not a release")
            fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_NOCTTY)
            with os.fdopen(fd, "rb") as source, open(target, "xb") as copied:
                if not stat.S_ISREG(os.fstat(fd).st_mode):
                    raise Failed(f"{dist}/{shown} is not a regular file")
                data = source.read(LARGEST + 1)
                if len(data) > LARGEST:
                    raise Failed(f"{dist}/{shown} is larger than a release's files ({LARGEST >> 20} MiB)")
                copied.write(data)


def verdicts(path):
    """VERDICTS's {name: verdict}, as tools/compare-release --verdicts wrote them."""
    try:
        with open(path, encoding="utf-8") as file:
            files = json.load(file)["files"]
        found = {entry["name"]: entry["verdict"] for entry in files}
    except (OSError, ValueError, KeyError, TypeError) as error:
        raise Failed(f"{path} is not the comparison's verdicts: {error}")
    for name, verdict in found.items():
        if verdict not in VERDICTS:
            raise Failed(f"{path}: {name} has no verdict of the comparison's: {verdict}")
    return found


def statement(args, records):
    found = verdicts(args.verdicts)

    def published(name, **extra):
        descriptor = {"name": name}
        path = os.path.join(args.dist, name)
        if os.path.isfile(path):
            descriptor["digest"] = {"sha256": sha256(path)}
        return {**descriptor, **extra}

    subjects = [published(name) for name in sorted(found) if found[name] in ATTESTED]
    missing = [subject["name"] for subject in subjects if "digest" not in subject]
    if missing:
        raise Failed(f"{args.dist} lacks files the comparison found the same: {', '.join(missing)}")
    when = datetime.datetime.fromtimestamp(int(args.epoch), datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
    buildinfo = {"name": os.path.basename(args.buildinfo), "digest": {"sha256": sha256(args.buildinfo)}}
    return slsa(subjects, {
        "buildType": f"{args.homepage}/provenance/rebuild/v1",
        "externalParameters": {"version": args.version, "buildinfo": buildinfo, "sums": published("SHA256SUMS")},
        "resolvedDependencies": resolved(args.packages, records),
    }, {
        "builder": {"id": f"{args.homepage}/provenance/builder/rebuild"},
        "metadata": {"startedOn": when, "finishedOn": when},
        "byproducts": [published(name, annotations={"verdict": found[name]}) for name in sorted(found)],
    })


def main():
    parser = argparse.ArgumentParser(prog="tools/attest.py")
    commands = parser.add_subparsers(dest="command", required=True)
    commands.add_parser("public").add_argument("key")
    copying = commands.add_parser("copy")
    copying.add_argument("dist")
    copying.add_argument("out")
    make = commands.add_parser("make")
    for name in ("--key", "--dist", "--verdicts", "--buildinfo", "--version", "--homepage", "--epoch",
                 "--packages", "--out"):
        make.add_argument(name, required=True)
    args = parser.parse_args()
    try:
        if args.command == "public":
            private_key(args.key, PASSWORD, "attestation")
        elif args.command == "copy":
            try:
                copy(args.dist, args.out)
            except OSError as error:
                shutil.rmtree(args.out, ignore_errors=True)
                raise Failed(f"copying {args.dist}: {error.filename or ''}: {error.strerror}")
            except Failed:
                shutil.rmtree(args.out, ignore_errors=True)
                raise
        else:
            if not args.epoch.isdigit():
                raise Failed(f"SOURCE_DATE_EPOCH is not a number: {args.epoch}")
            write_envelope(args.out, private_key(args.key, PASSWORD, "attestation"), statement(args, sys.stdin))
    except Failed as error:
        print(error, file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
