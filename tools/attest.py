#!/usr/bin/python3
"""A rebuilder's signed word that a release is what its buildinfo makes, for
tools/release --rebuild BUILDINFO --against DIST --attest KEY.pem, on the
host that signs:

  attest.py public KEY.pem          checks that KEY.pem (an Ed25519 private
                                    key, PKCS#8 PEM) opens
  attest.py copy DIST COPY          COPY, made here, a checked copy of the
                                    release DIST: its regular files and
                                    folders alone (a link or any other kind
                                    of file is refused, and no link is
                                    followed), within tools/publish.py's
                                    bounds (MOST_FILES files, none larger
                                    than LARGEST, TOTAL bytes in all), at most
                                    DEEPEST folders deep; a refused copy is
                                    removed. It needs nothing but Python.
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
VERDICTS) found "same", "same but its signature" or "says the same" (a list that differs by the signatures alone), with the SHA-256 of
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
from publish import LARGEST, MOST_FILES, TOTAL  # noqa: E402

PASSWORD = "GREET_ATTEST_PASSWORD"
# The deepest a release's folders nest (aur/greet-bin/ is two deep), with room.
DEEPEST = 8
ATTESTED = ("same", "same but its signature", "says the same")
VERDICTS = ATTESTED + ("set aside", "differs")


class Refused(Exception):
    pass


def copy(dist, out):
    """DIST's regular files into OUT (made here), each read once, bounded.
    Each folder is opened without following a link, and what is in it looked
    at and opened from it (dir_fd), so that a folder swapped for a link after
    it was looked at is refused, not followed."""
    found = {"files": 0, "bytes": 0}

    def folder(fd, shown, target, depth):
        if depth > DEEPEST:
            raise Refused(f"{dist} nests folders deeper than a release's ({DEEPEST}): {shown}")
        with os.scandir(fd) as entries:
            names = []
            for entry in entries:
                names.append(entry.name)
                if len(names) > MOST_FILES:
                    raise Refused(f"{dist} holds more than {MOST_FILES} files: not a release")
        for name in sorted(names):
            path = os.path.join(shown, name) if shown else name
            if any(ord(character) < 32 for character in path):
                raise Refused(f"{dist} holds a name with a control character: {path!r}")
            mode = os.stat(name, dir_fd=fd, follow_symlinks=False).st_mode
            if stat.S_ISDIR(mode):
                inner = os.open(name, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW, dir_fd=fd)
                try:
                    os.mkdir(os.path.join(target, name), 0o755)
                    folder(inner, path, os.path.join(target, name), depth + 1)
                finally:
                    os.close(inner)
                continue
            if not stat.S_ISREG(mode):
                raise Refused(f"{dist}/{path} is not a regular file (a link, or a device): not a release's")
            found["files"] += 1
            if found["files"] > MOST_FILES:
                raise Refused(f"{dist} holds more than {MOST_FILES} files: not a release")
            source = os.open(name, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_NOCTTY, dir_fd=fd)
            with os.fdopen(source, "rb") as readable:
                if not stat.S_ISREG(os.fstat(source).st_mode):
                    raise Refused(f"{dist}/{path} is not a regular file")
                data = readable.read(LARGEST + 1)
            if len(data) > LARGEST:
                raise Refused(f"{dist}/{path} is larger than a release's files ({LARGEST >> 20} MiB)")
            found["bytes"] += len(data)
            if found["bytes"] > TOTAL:
                raise Refused(f"{dist} is larger than a release ({TOTAL >> 20} MiB in all)")
            with open(os.path.join(target, name), "xb") as copied:
                copied.write(data)

    top = os.open(dist, os.O_RDONLY | os.O_DIRECTORY)
    try:
        os.mkdir(out, 0o755)
        try:
            folder(top, "", out, 0)
        except BaseException:
            shutil.rmtree(out, ignore_errors=True)
            raise
    finally:
        os.close(top)


def verdicts(path):
    """VERDICTS's {name: verdict}, as tools/compare-release --verdicts wrote them."""
    from provenance import Failed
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
    from provenance import resolved, sha256, slsa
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
    if args.command == "copy":
        try:
            copy(args.dist, args.out)
        except OSError as error:
            print(f"copying {args.dist}: {error.filename or ''}: {error.strerror}", file=sys.stderr)
            sys.exit(1)
        except Refused as error:
            print(error, file=sys.stderr)
            sys.exit(1)
        return
    # (Here, not at the top: tools/provenance.py needs python3-debian, which copy does not.)
    from provenance import Failed, private_key, write_envelope
    try:
        if args.command == "public":
            private_key(args.key, PASSWORD, "attestation")
        else:
            if not args.epoch.isdigit():
                raise Failed(f"SOURCE_DATE_EPOCH is not a number: {args.epoch}")
            write_envelope(args.out, private_key(args.key, PASSWORD, "attestation"), statement(args, sys.stdin))
    except Failed as error:
        print(error, file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()
