#!/usr/bin/python3
"""The packages of a release's buildinfo, for tools/release --rebuild.

  tools/buildinfo.py list BUILDINFO
      prints each package of BUILDINFO's Installed-Build-Depends as
      "name[:arch]=version", a line each, once every entry is a Debian
      package name (with an architecture, maybe) and an exact version in
      Debian's own syntax; otherwise names the entry it cannot use and exits 1.

  tools/buildinfo.py check WANTED MOVED BEFORE AFTER
      whether a root holds exactly the packages WANTED lists (as "list"
      prints them) at their versions: those MOVED names (a line each,
      "name[:arch] (= version)") at any version, and nothing else but what
      the root held before they were installed, as it was. BEFORE and AFTER
      are the root's packages before and after, as
      dpkg-query -W -f '${db:Status-Abbrev} ${Package}:${Architecture} ${Version}\\n'
      prints them. Names each package that differs and exits 1.

A buildinfo is outside input: a stranger's file. Its entries reach apt as
packages alone, never as options, patterns or removals, and it is read only
when it is a regular file.
"""
import os
import re
import stat
import sys

from debian import deb822

# Debian's syntax (Debian Policy 5.6.1, 5.6.12): a name of lower-case
# letters, digits, + - and ., at least two, that starts with a letter or
# digit; an architecture of lower-case letters, digits and -; a version
# [epoch:]upstream[-revision], upstream starting with a digit. A name that
# ends in - or . is refused too: apt reads "name-" as a removal and a name
# that no package has as a pattern.
NAME = r"[a-z0-9][a-z0-9+.-]*[a-z0-9+]"
ARCH = r"[a-z0-9][a-z0-9-]*"
VERSION = r"(?:[0-9]+:)?[0-9][A-Za-z0-9.+~-]*(?:-[A-Za-z0-9.+~]+)?"
ENTRY = re.compile(rf"({NAME})(?::({ARCH}))? \(= ({VERSION})\)")
VERSION_ONLY = re.compile(VERSION)


def die(message):
    print(f"tools/buildinfo.py: {message}", file=sys.stderr)
    sys.exit(1)


def read_regular(path):
    """The text of PATH, which must be a regular file (a FIFO or a device would hang or never end)."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY)
    except OSError as error:
        die(f"cannot read {path}: {error.strerror}")
    if not stat.S_ISREG(os.fstat(fd).st_mode):
        die(f"{path} is not a regular file")
    with os.fdopen(fd, "rb") as file:
        data = file.read(16 * 1024 * 1024 + 1)
    if len(data) > 16 * 1024 * 1024:
        die(f"{path} is larger than a buildinfo can be (16 MiB)")
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError:
        die(f"{path} is not UTF-8 text")


def listed(path):
    """The entries of PATH's Installed-Build-Depends, as "name[:arch]=version"."""
    text = read_regular(path)
    paragraphs = list(deb822.Deb822.iter_paragraphs(text.splitlines(keepends=True)))
    if not paragraphs:
        die(f"{path} is not a buildinfo: no fields")
    field = paragraphs[0].get("Installed-Build-Depends")
    if field is None:
        die(f"{path} has no Installed-Build-Depends")
    entries = []
    seen = set()
    for raw in field.split(","):
        entry = " ".join(raw.split())
        if not entry:
            die(f"{path}: Installed-Build-Depends holds an empty entry")
        match = ENTRY.fullmatch(entry)
        if not match:
            die(f"{path}: Installed-Build-Depends: \"{entry}\" is not \"name (= version)\""
                " or \"name:arch (= version)\" with a Debian package name and version")
        name, arch, version = match.groups()
        key = f"{name}:{arch}" if arch else name
        if key in seen:
            die(f"{path}: Installed-Build-Depends lists {key} twice")
        seen.add(key)
        entries.append(f"{key}={version}")
    if not entries:
        die(f"{path} lists no packages")
    return entries


def installed(path):
    """PATH's packages as dpkg-query lists them: {"name:arch": version}, installed ones alone."""
    packages = {}
    with open(path, encoding="utf-8") as file:
        for line in file:
            fields = line.split()
            if len(fields) == 3 and fields[0].startswith("ii"):
                packages[fields[1]] = fields[2]
    return packages


def check(wanted_path, moved_path, before_path, after_path, host="amd64"):
    with open(wanted_path, encoding="utf-8") as file:
        wanted = [line.strip() for line in file if line.strip()]
    with open(moved_path, encoding="utf-8") as file:
        moved = {line.split()[0] for line in file if line.strip()}
    before = installed(before_path)
    after = installed(after_path)
    problems = []
    accounted = set()
    for entry in wanted:
        key, version = entry.split("=", 1)
        name, _, arch = key.partition(":")
        candidates = [f"{name}:{arch}"] if arch else [f"{name}:{host}", f"{name}:all"]
        found = [c for c in candidates if c in after]
        accounted.update(found)
        if not found:
            problems.append(f"{key} (= {version}) is not installed")
        elif key not in moved and after[found[0]] != version:
            problems.append(f"{key} is at {after[found[0]]}, not the buildinfo's {version}, and not named as moved")
    for key in sorted(set(after) - accounted):
        if key not in before:
            problems.append(f"{key} {after[key]} is installed, and the buildinfo does not list it")
        elif before[key] != after[key]:
            problems.append(f"{key} moved from {before[key]} to {after[key]}, and the buildinfo does not list it")
    if problems:
        print("tools/buildinfo.py: the root does not hold exactly the buildinfo's packages:", file=sys.stderr)
        for problem in problems:
            print(f"  {problem}", file=sys.stderr)
        sys.exit(1)


def main(argv):
    if len(argv) == 3 and argv[1] == "list":
        print("\n".join(listed(argv[2])))
    elif len(argv) == 6 and argv[1] == "check":
        check(*argv[2:])
    else:
        print("usage: tools/buildinfo.py list BUILDINFO | check WANTED MOVED BEFORE AFTER", file=sys.stderr)
        sys.exit(2)


if __name__ == "__main__":
    main(sys.argv)
