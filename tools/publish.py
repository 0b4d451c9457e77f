#!/usr/bin/python3
"""What tools/publish takes in and finds, checked before anything of it is used.

  tools/publish.py dist DIST STAGE KEYRING [--unsigned]
      DIST is a release: its SHA256SUMS, in the form sha256sum writes
      (read_sums below), lists files named as a release names its files
      (RELEASE_FILES below), each a regular file of DIST itself
      (never a link, a device or a FIFO) with that SHA-256, and
      SHA256SUMS.asc is a signature over SHA256SUMS by a key of KEYRING
      (gpgv); with --unsigned, a DIST without SHA256SUMS.asc is taken too.
      No file is larger than LARGEST, nor the release than MOST_FILES files
      and TOTAL bytes. Each listed file is copied into STAGE as it is read and
      hashed, so that what is published is what was checked. Prints the
      release's version.

  tools/publish.py tree TREE FOLDER...
      TREE holds at its top only what tools/publish puts there, every file of
      it is a regular file or a folder (no links), and every file its indexes
      list (REPO/indexes) is there; attestations/VERSION/NAME.intoto.jsonl
      are each an attestation as above, of subjects named as VERSION's files. Each FOLDER is a format's folder at the
      top, as FORMAT_folder says it (tools/publish-formats.sh): "NAME", and
      " made" when every tree has it, " hashed" when REPO/indexes may list
      its files.

  tools/publish.py attestations DIR STAGE DIST
      Each file of DIR (at most MOST_ATTESTATIONS, named NAME.intoto.jsonl)
      is a rebuilder's attestation (tools/attest.py) of the release DIST,
      the checked copy: a DSSE envelope as tools/dsse.py reads it, bounded,
      a rebuild's (tools/dsse.py's rebuild: the buildType exactly
      HOMEPAGE/provenance/rebuild/v1), of this release (its externalParameters'
      version DIST's and sums the SHA-256 of DIST's SHA256SUMS), with at
      least one subject, every subject of which DIST's SHA256SUMS lists with
      its SHA-256 (or is SHA256SUMS itself, with that SHA-256). Each is
      copied into STAGE as the bytes that were read and checked. Its signature is the
      rebuilder's, which tools/verify checks with the rebuilder's key: none
      is checked, nor made, here.

  tools/publish.py mirror DEST FOLDER...
      DEST, a folder that tools/mirror copies a tree into, is empty or holds
      only what a tree does at its top, and no links (a copy of a tree, maybe
      part of one).

Each refusal names the input and what is wrong, and exits 1.
"""
import contextlib
import hashlib
import os
import re
import stat
import subprocess
import sys

import dsse

# The names a release's files have, VERSION in place of {v}: tools/release
# makes them (and SHA256SUMS, SHA256SUMS.asc, greet-VERSION.tar.gz.asc and
# each pacman package's .sig beside them, which SHA256SUMS does not list). A
# new kind of file is a new line here.
RELEASE_FILES = [
    r"greet-{v}-Linux-[a-z0-9_]+\.tar\.gz",    # the static builds
    r"greet_{v}_[a-z0-9]+\.deb",               # Debian packages (tools/publish-apt.sh)
    r"greet-{v}-1\.[a-z0-9_]+\.rpm",           # RPM packages (tools/publish-rpm.sh)
    r"greet-{v}-1-[a-z0-9_]+\.pkg\.tar\.zst",  # pacman packages (tools/publish-pacman.sh)
    r"aur/greet-bin/(PKGBUILD|\.SRCINFO)",     # the AUR's greet-bin
    r"greet-{v}-windows-x86\.(zip|msi)",
    r"greet-{v}\.tar\.gz",                     # the source
    r"greet-{v}\.buildinfo",
    r"greet-{v}\.(spdx|cdx)\.json",            # the SBOMs
    r"artifacts\.json",                        # what each file is (tools/artifacts.py)
    r"greet-{v}\.intoto\.(jsonl|pub)",         # provenance, and its key
    r"greet\.json",                            # Scoop's manifest
    r"winget/[A-Za-z0-9]+\.[A-Za-z0-9]+(\.installer|\.locale\.[A-Za-z-]+)?\.yaml",
]


def release_names(version):
    """RELEASE_FILES at VERSION: the patterns a name of a file of that release matches."""
    return [re.compile(pattern.replace("{v}", re.escape(version))) for pattern in RELEASE_FILES]


# The largest a release's file may be: each is well under a MiB, and
# nothing larger is read (a huge or sparse file, or one that grows as it is
# read, would fill the disk or never end).
LARGEST = 64 << 20
# And the most a whole release may be, in files and bytes: a release is a
# few dozen files of a few MiB in all, and a DIST of many large (sparse)
# files must not fill the disk it is copied to.
MOST_FILES = 200
TOTAL = 256 << 20
VERSION = r"[0-9]+(\.[0-9]+)*"
SOURCE = re.compile(rf"greet-({VERSION})\.tar\.gz")
# A line of a release's SHA256SUMS, as sha256sum writes it (tools/build-release):
# a SHA-256 in lower-case hex, two spaces (text mode; binary mode's " *" is
# never written) and a name of the release: a path in it of one to four
# parts of [A-Za-z0-9._+-], none ".", none beginning with "-" (a part may
# begin with a dot: aur/greet-bin/.SRCINFO), no ".." anywhere (no name of a
# release holds it), and at most SUMS_NAME_LONGEST characters in all.
SUMS_LINE = re.compile(r"([0-9a-f]{64})  ([A-Za-z0-9._+][A-Za-z0-9._+-]*(/[A-Za-z0-9._+][A-Za-z0-9._+-]*){0,3})")
SUMS_NAME_LONGEST = 200

# What a package of greet installs (tools/release makes them): the program,
# its manual and its documents, each a regular file or a folder, root's,
# with no set-ID or sticky mode, writable by root alone; and the folders
# they are in.
INSTALLED_FILES = re.compile(r"usr/bin/greet|usr/share/doc/greet/[A-Za-z0-9][A-Za-z0-9._-]*"
                             r"|usr/share/man/man1/greet\.1\.gz|usr/share/lintian/overrides/greet")
INSTALLED_FOLDERS = {"", "usr", "usr/bin", "usr/share", "usr/share/doc", "usr/share/doc/greet", "usr/share/man",
                     "usr/share/man/man1", "usr/share/lintian", "usr/share/lintian/overrides"}

# What tools/publish puts at the top of a tree, beside deb/ and rpm/.
TREE_TOP = {"releases": "file", "indexes": "file", "greet.asc": "file",
            "greet.repo": "file", "greet-archive-keyring.deb": "file", "keys": "dir", "attestations": "dir"}
# attestations/VERSION/NAME: the rebuilders' attestations of each release.
ATTESTATION = re.compile(r"[A-Za-z0-9][A-Za-z0-9_.-]{0,99}\.intoto\.jsonl")
MOST_ATTESTATIONS = 64
ATTESTATION_LARGEST = 4 << 20
# keys/FINGERPRINT.asc: each key that ever signed the tree or a release in it.
KEY_FILE = re.compile(r"([0-9A-F]{40})\.asc")
# The optional top files the releases bring (a release's own public keys).
TREE_TOP_PATTERNS = [re.compile(r"greet-[0-9.]+\.intoto\.pub")]


def die(message):
    print(f"{os.environ.get('GREET_TOOL', 'tools/publish')}: FAILED: {message}", file=sys.stderr)
    sys.exit(1)


def run(main):
    """main(sys.argv), with any file that is not what it should be, or cannot
    be written (a full disk), named in one line, never a traceback."""
    try:
        main(sys.argv)
    except (OSError, ValueError, KeyError, AttributeError, EOFError, SyntaxError) as error:
        die(f"{' '.join(sys.argv[2:3])}: {getattr(error, 'filename', None) or ''} {error}".strip())


def digest(path, algorithm="sha256"):
    """The digest of the regular file PATH: one swapped for a FIFO since it
    was looked at is refused, not waited on."""
    hashed = hashlib.new(algorithm)
    with open(os.open(path, os.O_RDONLY | os.O_NONBLOCK), "rb") as file:
        if not stat.S_ISREG(os.fstat(file.fileno()).st_mode):
            die(f"{path} is not a regular file")
        while chunk := file.read(1 << 20):
            hashed.update(chunk)
    return hashed.hexdigest()


def tree_digest(path, shown):
    """The SHA-256 of PATH, a file of a tree (SHOWN names it), which is refused
    when it is larger than a release's files: a file grown huge, or sparse,
    is not read for minutes first."""
    if os.path.getsize(path) > LARGEST:
        die(f"{shown} is larger than a release's files ({LARGEST >> 20} MiB)")
    return digest(path)


def gpgv(keyring, *arguments):
    """Whether gpgv finds a good signature by a key of KEYRING, and no bad one,
    over ARGUMENTS' data (a signature made by several keys may name others,
    which KEYRING need not hold), and the signed data."""
    run = subprocess.run(["gpgv", "--keyring", keyring, "--status-fd", "2", "--output", "-", "--", *arguments],
                         capture_output=True)
    status = [line.split()[1] for line in run.stderr.decode(errors="replace").splitlines()
              if line.startswith("[GNUPG:] ") and len(line.split()) > 1]
    good = "GOODSIG" in status and "VALIDSIG" in status and "BADSIG" not in status
    return good, run.stdout, run.stderr.decode(errors="replace")


def installed(package, path, kind, mode, owner, root):
    """PATH, which PACKAGE installs as KIND ("file", "dir" or None for
    anything else) with MODE and OWNER, is one of greet's (ROOT is how the
    package names root as owner)."""
    name = path.lstrip("/")
    if kind is None:
        die(f"{package} installs {path[:100]}, which is not a regular file or a folder")
    if not (kind == "dir" and name in INSTALLED_FOLDERS or kind == "file" and INSTALLED_FILES.fullmatch(name)):
        die(f"{package} installs {path[:100]}, which greet's packages never do")
    if mode & 0o7022 or owner != root:
        die(f"{package} installs {path} with the mode {mode & 0o7777:o}, owned by {owner}:"
            " greet's files are root's, writable by root alone")


def open_regular(path, shown):
    """PATH opened for reading, which must be a regular file and no link (SHOWN names it)."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_NOCTTY)
    except OSError as error:
        die(f"{shown}: {'a symbolic link' if error.errno == 40 else error.strerror}: not a regular file of the release")
    if not stat.S_ISREG(os.fstat(fd).st_mode):
        os.close(fd)
        die(f"{shown} is not a regular file")
    return os.fdopen(fd, "rb")


class NotSums(Exception):
    """A SHA256SUMS that is not in the form sha256sum writes a release's in."""


def read_sums(data):
    """The entries of a release's SHA256SUMS, [(name, sha256)] in its order,
    from its bytes DATA: ASCII lines, each a SUMS_LINE ended by a newline,
    no name twice. Otherwise NotSums, naming the first line that is not
    (its number and its first 100 characters); an empty DATA lists nothing,
    which each reader takes or refuses as its own bounds say."""
    entries = []
    first = {}
    lines = data.split(b"\n")
    for number, line in enumerate(lines, 1):
        shown = f"line {number} ({line[:100].decode('latin-1')!a})"
        if number == len(lines):
            if line:
                raise NotSums(f"{shown} is not ended by a newline")
            break
        if not line.isascii():
            raise NotSums(f"{shown} is not ASCII")
        match = SUMS_LINE.fullmatch(line.decode("ascii")) if len(line) <= 66 + SUMS_NAME_LONGEST else None
        if not match or len(match[2]) > SUMS_NAME_LONGEST or ".." in match[2] or "." in match[2].split("/"):
            raise NotSums(f"{shown} is not a SHA-256 and a name, as sha256sum writes them")
        if match[2] in first:
            raise NotSums(f"{shown} lists {match[2]} twice, as line {first[match[2]]} does")
        first[match[2]] = number
        entries.append((match[2], match[1]))
    return entries


def read_small(folder, name, stage):
    """FOLDER/NAME, a regular file of at most a MiB, read and copied to STAGE/NAME."""
    with open_regular(os.path.join(folder, name), f"{folder}/{name}") as file:
        data = file.read(1024 * 1024 + 1)
    if len(data) > 1024 * 1024:
        die(f"{folder}/{name} is larger than a release's (1 MiB)")
    with open(os.path.join(stage, name), "xb") as copy:
        copy.write(data)
    return data


def dist(folder, stage, keyring, unsigned=None):
    shown = folder
    for part in ("SHA256SUMS",):
        if os.path.islink(os.path.join(folder, part)):
            die(f"{shown}/{part} is a symbolic link: not a release (tools/release makes one)")
    if not os.path.lexists(os.path.join(folder, "SHA256SUMS")):
        die(f"no SHA256SUMS in {shown}: not a release (tools/release makes one)")
    # SHA256SUMS and its signature are checked as they were read, copies in
    # STAGE: DIST could change them meanwhile.
    os.makedirs(stage, exist_ok=True)
    sums = read_small(folder, "SHA256SUMS", stage)
    # Whoever can change DIST could otherwise delete the one signature that
    # binds it.
    if not os.path.lexists(os.path.join(folder, "SHA256SUMS.asc")) and unsigned != "--unsigned":
        die(f"{shown} has no SHA256SUMS.asc: a release is signed by a release key (tools/release --sign),"
            " or published with --unsigned-release")
    if os.path.lexists(os.path.join(folder, "SHA256SUMS.asc")):
        read_small(folder, "SHA256SUMS.asc", stage)
        good, _, log = gpgv(keyring, os.path.join(stage, "SHA256SUMS.asc"), os.path.join(stage, "SHA256SUMS"))
        if not good:
            why = " ".join(line.strip() for line in log.splitlines() if line.startswith("gpgv:"))[:300]
            die(f"{shown}/SHA256SUMS.asc is not a signature over SHA256SUMS by a release key (--release-key KEY,"
                f" or else a --sign key or a key of REPO's keyring package): {why}")
    try:
        entries = [(digest, name) for name, digest in read_sums(sums)]
    except NotSums as error:
        die(f"{shown}/SHA256SUMS: {error}")
    versions = {m.group(1) for _, name in entries if (m := SOURCE.fullmatch(name))}
    if len(versions) != 1:
        die(f"{shown}/SHA256SUMS lists {'no source tarball' if not versions else 'more than one source tarball'}"
            " (greet-VERSION.tar.gz)")
    version = versions.pop()
    names = release_names(version)
    if len(entries) > MOST_FILES:
        die(f"{shown}/SHA256SUMS lists {len(entries)} files: more than a release's ({MOST_FILES})")
    # The whole release's size, as DIST says, before any of it is copied;
    # and as it is copied, since a file can grow meanwhile.
    listed = 0
    for _, name in entries:
        if any(pattern.fullmatch(name) for pattern in names):
            with contextlib.suppress(OSError):
                size = os.lstat(os.path.join(folder, name)).st_size
                if size > LARGEST:
                    die(f"{shown}/{name} is larger than a release's files ({LARGEST >> 20} MiB)")
                listed += size
    if listed > TOTAL:
        die(f"{shown} is larger than a release ({TOTAL >> 20} MiB in all): {listed >> 20} MiB")
    total = 0
    for digest, name in entries:
        if not any(pattern.fullmatch(name) for pattern in names):
            die(f"{shown}/SHA256SUMS lists {name}, which is not a name of a file of greet {version}'s release")
        # Each folder the name is in, too (aur/greet-bin/ is two deep).
        parts = name.split("/")
        for depth in range(1, len(parts)):
            if os.path.islink(os.path.join(folder, *parts[:depth])):
                die(f"{shown}/{'/'.join(parts[:depth])} is a symbolic link: not a regular folder of the release")
        target = os.path.join(stage, name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        hashed = hashlib.sha256()
        copied = 0
        with open_regular(os.path.join(folder, name), f"{shown}/{name}") as source, open(target, "xb") as copy:
            if os.fstat(source.fileno()).st_size > LARGEST:
                die(f"{shown}/{name} is larger than a release's files ({LARGEST >> 20} MiB)")
            # A file that grows as it is read is cut short there, not read on.
            while copied <= LARGEST and (chunk := source.read(1 << 20)):
                hashed.update(chunk)
                copy.write(chunk)
                copied += len(chunk)
        if copied > LARGEST:
            die(f"{shown}/{name} is larger than a release's files ({LARGEST >> 20} MiB)")
        total += copied
        if total > TOTAL:
            die(f"{shown} is larger than a release ({TOTAL >> 20} MiB in all), by {name}")
        if hashed.hexdigest() != digest:
            die(f"{shown}/SHA256SUMS does not verify: {name}: the file's SHA-256 is not the one listed")
    print(version)


def formats(folders):
    """The FOLDERs of the formats: {NAME: its words}."""
    return {folder.split()[0]: set(folder.split()[1:]) for folder in folders}


def top_and_links(top, *folders):
    for name in sorted(os.listdir(top)):
        path = os.path.join(top, name)
        mode = os.lstat(path).st_mode
        kind = "dir" if stat.S_ISDIR(mode) else "file" if stat.S_ISREG(mode) else None
        wanted = TREE_TOP.get(name) or ("dir" if name in formats(folders) else None) or \
            ("file" if any(p.fullmatch(name) for p in TREE_TOP_PATTERNS) else None)
        if wanted is None:
            die(f"{top}: {name} is not a file tools/publish makes")
        if kind != wanted:
            die(f"{top}: {name} is not a {'folder' if wanted == 'dir' else 'regular file'}")
    for folder, dirs, files in os.walk(top):
        for name in dirs + files:
            path = os.path.join(folder, name)
            mode = os.lstat(path).st_mode
            if not (stat.S_ISDIR(mode) or stat.S_ISREG(mode)):
                die(f"{top}: {os.path.relpath(path, top)} is {'a symbolic link' if stat.S_ISLNK(mode) else 'not a regular file'}")
            # (Before anything reads or copies it: a huge, sparse file would
            # fill the disk or take minutes.)
            if stat.S_ISREG(mode) and os.lstat(path).st_size > LARGEST:
                die(f"{top}: {os.path.relpath(path, top)} is larger than a release's files ({LARGEST >> 20} MiB)")


def key_fingerprints(path):
    """The fingerprints of the primary keys in the key file PATH, as gpg reads it.
    gpg is handed the bytes, not PATH, which may be a path through a folder
    this process holds open (/proc/self/fd/N, as tools/mirror checks a tree)
    and gpg does not."""
    with open(path, "rb") as file:
        keys = file.read(LARGEST + 1)
    if len(keys) > LARGEST:
        return []
    run = subprocess.run(["gpg", "--batch", "--with-colons", "--show-keys"], input=keys, capture_output=True)
    fields = [line.split(":") for line in run.stdout.decode(errors="replace").splitlines()]
    return [fields[i + 1][9] for i, field in enumerate(fields[:-1])
            if field[0] == "pub" and fields[i + 1][0] == "fpr"] if run.returncode == 0 else []


def tree(top, *folders):
    top_and_links(top, *folders)
    made = [name for name, words in formats(folders).items() if "made" in words]
    hashed = "|".join(re.escape(name) for name, words in formats(folders).items() if "hashed" in words)
    for needed in ("releases", "indexes", *made):
        if not os.path.lexists(os.path.join(top, needed)):
            die(f"{top} holds no {needed}: not a tree tools/publish made")
    # Every key kept, each in its own file, and the keys that sign now among
    # them (a tree made before keys/ has none yet; its next publish adds it).
    keys = os.path.join(top, "keys")
    if os.path.isdir(keys):
        for name in sorted(os.listdir(keys)):
            match = KEY_FILE.fullmatch(name)
            if not match or not os.path.isfile(os.path.join(keys, name)):
                die(f"{top}/keys: {name[:100]} is not a file FINGERPRINT.asc")
            if key_fingerprints(os.path.join(keys, name)) != [match.group(1)]:
                die(f"{top}/keys/{name} does not hold the one key {match.group(1)}")
        for fingerprint in key_fingerprints(os.path.join(top, "greet.asc")):
            if not os.path.isfile(os.path.join(keys, f"{fingerprint}.asc")):
                die(f"{top}: greet.asc's key {fingerprint} is not kept in keys/ ({fingerprint}.asc)")
    with open(os.path.join(top, "releases"), encoding="utf-8") as file:
        for line in file:
            if not re.fullmatch(rf"{VERSION} [0-9]{{1,12}}", line.rstrip("\n")):
                die(f"{top}/releases: \"{line.strip()[:100]}\" is not \"VERSION EPOCH\"")
    with open(os.path.join(top, "indexes"), encoding="utf-8") as file:
        for line in file:
            match = re.fullmatch(rf"[0-9]+ (({hashed})/[A-Za-z0-9._/+-]+)", line.rstrip("\n"))
            if not match or "/../" in f"/{match.group(1)}/":
                die(f"{top}/indexes: \"{line.strip()[:100]}\" is not \"PUBLISH FILE\"")
            if not os.path.isfile(os.path.join(top, match.group(1))):
                die(f"{top}: {match.group(1)}, which indexes lists, is missing")
    tree_attestations(top)


def attestation(path, shown, version, listed=None, sums=None):
    """The attestation at PATH, refused unless well formed, a rebuild's, and
    of VERSION's files (of LISTED, {name: sha256}, when given, and of the
    SHA256SUMS whose SHA-256 is SUMS): the bytes that were read and checked."""
    try:
        statement, _, _, data = dsse.read(path, ATTESTATION_LARGEST, 16, MOST_FILES)
        parameters = dsse.rebuild(statement)
    except dsse.Refused as error:
        die(f"{shown}: {str(error).replace(path, '').lstrip(': ')}")
    if parameters["version"] != version:
        die(f"{shown}: an attestation of greet {parameters['version'][:100]!r}, not of {version}")
    if sums is not None and parameters["sums"]["digest"]["sha256"] != sums:
        die(f"{shown}: an attestation of another SHA256SUMS than the release's")
    names = release_names(version)
    for subject in statement["subject"]:
        name, sha256 = subject["name"], subject["digest"]["sha256"]
        if name != "SHA256SUMS" and not any(pattern.fullmatch(name) for pattern in names):
            die(f"{shown}: its subject {name[:100]!r} is not a file of greet {version}")
        if name == "SHA256SUMS" and sums is not None and sha256 != sums:
            die(f"{shown}: its subject SHA256SUMS is not the release's (another SHA-256)")
        if listed is not None and name != "SHA256SUMS" and listed.get(name) != sha256:
            die(f"{shown}: its subject {name} is not the release's (SHA256SUMS lists {'another SHA-256' if name in listed else 'no such file'})")
    return data


def attestations(folder, stage, release):
    with open(os.path.join(release, "SHA256SUMS"), "rb") as file:
        checked = file.read()
    sums = hashlib.sha256(checked).hexdigest()
    try:
        listed = dict(read_sums(checked))
    except NotSums as error:
        die(f"{release}/SHA256SUMS: {error}")
    version = next((SOURCE.fullmatch(name).group(1) for name in listed if SOURCE.fullmatch(name)), None)
    if version is None:
        die(f"{release}/SHA256SUMS lists no source tarball")
    names = sorted(os.listdir(folder))
    if len(names) > MOST_ATTESTATIONS:
        die(f"{folder} holds more than {MOST_ATTESTATIONS} attestations")
    os.makedirs(stage, exist_ok=True)
    for name in names:
        if not ATTESTATION.fullmatch(name):
            die(f"{folder}: {name[:100]!r} is not named NAME.intoto.jsonl")
        data = attestation(os.path.join(folder, name), f"{folder}/{name}", version, listed, sums)
        with open(os.path.join(stage, name), "xb") as copied:
            copied.write(data)


def tree_attestations(top):
    kept = os.path.join(top, "attestations")
    if not os.path.isdir(kept):
        return
    for version in sorted(os.listdir(kept)):
        if not re.fullmatch(VERSION, version) or not os.path.isdir(os.path.join(kept, version)):
            die(f"{top}/attestations: {version[:100]} is not a folder VERSION")
        names = sorted(os.listdir(os.path.join(kept, version)))
        if len(names) > MOST_ATTESTATIONS * 16:
            die(f"{top}/attestations/{version} holds more than {MOST_ATTESTATIONS * 16} attestations")
        for name in names:
            shown = f"{top}/attestations/{version}/{name[:100]}"
            if not ATTESTATION.fullmatch(name):
                die(f"{shown} is not named NAME.intoto.jsonl")
            attestation(os.path.join(kept, version, name), shown, version)


def main(argv):
    # Each command, and how many arguments it takes.
    commands = {"dist": (dist, (3, 4)), "tree": (tree, range(2, 99)),
                "attestations": (attestations, (3,)), "mirror": (top_and_links, range(2, 99))}
    command, counts = commands.get(argv[1] if len(argv) > 1 else "", (None, ()))
    if len(argv) - 2 not in counts:
        print("usage: tools/publish.py dist DIST STAGE KEYRING [--unsigned] | tree TREE FOLDER... |"
              " attestations DIR STAGE DIST | mirror DEST FOLDER...", file=sys.stderr)
        sys.exit(2)
    command(*argv[2:])


if __name__ == "__main__":
    run(main)
