#!/usr/bin/python3
"""The packages of a release's buildinfo, for tools/release (and --rebuild).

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

  tools/buildinfo.py status ROOT DIR
      copies the dpkg status and architectures of the root ROOT
      (ROOT/var/lib/dpkg/status, arch and arch-native, if there) into DIR,
      for dpkg-query --admindir=DIR: each a regular file, reached through no
      link, and no larger than a root's ever is.

  tools/buildinfo.py same BUILDINFO PACKAGES
      whether BUILDINFO's Installed-Build-Depends lists exactly the packages
      of PACKAGES ("name (= version)" or "name:arch (= version)" a line, as
      buildinfo_depends prints them for the root a release was made in);
      otherwise names each package the buildinfo claims that the root does
      not hold, at another version, or leaves out, and exits 1.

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
    # One stanza, each field once, as dpkg reads it (Debian's parser here
    # would take the last of a field given twice, another reader the first).
    if len(paragraphs) > 1:
        die(f"{path} holds {len(paragraphs)} stanzas, and a buildinfo is one")
    names = [m.group(1).lower() for line in text.splitlines() if (m := re.match(r"([^\s:#][^\s:]*):", line))]
    twice = sorted({name for name in names if names.count(name) > 1})
    if twice:
        die(f"{path} gives {', '.join(twice)[:200]} more than once, which dpkg refuses")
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


def listed_versions(path):
    """PATH's Installed-Build-Depends as {"name[:arch]": version}."""
    return dict(entry.split("=", 1) for entry in listed(path))


def held(path):
    """The lines of PACKAGES, as buildinfo_depends prints them, as {"name[:arch]": version}."""
    packages = {}
    with open(path, encoding="utf-8") as file:
        for line in file:
            match = ENTRY.fullmatch(line.strip())
            if not match:
                die(f"{path}: not a package at a version: {line.strip()}")
            name, arch, version = match.groups()
            packages[f"{name}:{arch}" if arch else name] = version
    return packages


def same(buildinfo_path, packages_path):
    claimed = listed_versions(buildinfo_path)
    root = held(packages_path)
    problems = []
    for key in sorted(claimed):
        if key not in root:
            problems.append(f"the buildinfo says {key} {claimed[key]}, which the root does not hold")
        elif root[key] != claimed[key]:
            problems.append(f"the buildinfo says {key} {claimed[key]}, where the root holds {root[key]}")
    left_out = [f"{key} {root[key]}" for key in sorted(root) if key not in claimed]
    if left_out:
        problems.append("it leaves out " + ", ".join(left_out))
    if problems:
        die(f"{buildinfo_path} does not list the packages of the root the release was made in: "
            + "; ".join(problems))


# What a root's dpkg files can be, at most.
STATUS_LIMITS = {"status": 64 << 20, "arch": 4096, "arch-native": 4096}


def status(root, out):
    """ROOT's dpkg status and architectures, copied to OUT, each read through no link."""
    try:
        fd = os.open(root, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW)
        for part in ("var", "lib", "dpkg"):
            next_fd = os.open(part, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW, dir_fd=fd)
            os.close(fd)
            fd = next_fd
    except OSError as error:
        die(f"cannot read {root}/var/lib/dpkg: {error.strerror}")
    for name, limit in STATUS_LIMITS.items():
        try:
            file_fd = os.open(name, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_NOCTTY, dir_fd=fd)
        except FileNotFoundError:
            if name == "status":
                die(f"{root} has no dpkg status (var/lib/dpkg/status)")
            continue
        except OSError as error:
            die(f"cannot read {root}/var/lib/dpkg/{name}: {error.strerror}")
        with os.fdopen(file_fd, "rb") as file:
            if not stat.S_ISREG(os.fstat(file.fileno()).st_mode):
                die(f"{root}/var/lib/dpkg/{name} is not a regular file")
            data = file.read(limit + 1)
        if len(data) > limit:
            die(f"{root}/var/lib/dpkg/{name} is larger than a root's is ({limit} bytes)")
        with open(os.path.join(out, name), "wb") as copy:
            copy.write(data)
    os.close(fd)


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
    elif len(argv) == 4 and argv[1] == "status":
        status(*argv[2:])
    elif len(argv) == 4 and argv[1] == "same":
        same(*argv[2:])
    else:
        print("usage: tools/buildinfo.py list BUILDINFO | check WANTED MOVED BEFORE AFTER | status ROOT DIR"
              " | same BUILDINFO PACKAGES", file=sys.stderr)
        sys.exit(2)


if __name__ == "__main__":
    main(sys.argv)
