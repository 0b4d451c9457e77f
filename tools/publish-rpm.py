#!/usr/bin/python3
"""The RPM repository's checks, for tools/publish-rpm.sh:

  tools/publish-rpm.py rpm STAGE VERSION RECORD NAME...
      each RPM STAGE/NAME (greet-VERSION-1.ARCH.rpm) is greet at VERSION,
      release 1, for ARCH, its header and payload as their digests say
      (rpm -K), with no epoch, no scriptlets or triggers, no dependencies
      but rpm's own, and installs what greet does; what was read of each
      (name, epoch, version, release, architecture) is added to RECORD
  tools/publish-rpm.py index FOLDER RECORD FILE...
      the primary metadata createrepo_c wrote in FOLDER/repodata lists each
      RPM FILE of FOLDER once, and nothing else, each with the name,
      version, release, architecture, size, SHA-256 and location the
      package itself has: as RECORD says where the publish read it, and
      read here where it did not (an RPM published before)
  tools/publish-rpm.py tree TREE KEYRING
      TREE's rpm/ is what an earlier publish made: repodata/repomd.xml is
      signed (repomd.xml.asc) by a key of KEYRING; every metadata file it
      names is as it lists it; every kept metadata file is named by its
      SHA-256; every RPM is as primary lists it, and nothing else is there

Each refusal names the file and what differs, and exits 1.
"""
import gzip
import json
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from publish import LARGEST, die, digest, gpgv, installed, run, tree_digest  # noqa: E402
from readers import read_rpm  # noqa: E402

# What an RPM of greet depends on (tools/release makes them): what rpm
# itself adds (rpmlib(...), the package's own name, "bundled(...)" for what
# the static program holds), and nothing by which it pulls in, removes or
# takes the place of another package (Requires, Obsoletes, Conflicts,
# Provides, Supplements, ...). {v} is VERSION-1.
ALLOWED = {"Requires": [r"rpmlib\([A-Za-z0-9]+\) <= [0-9.-]+"],
           "Provides": [r"greet = {v}", r"greet\([a-z0-9_-]+\) = {v}", r"bundled\([a-z0-9_+-]+\) = [0-9A-Za-z.+~_-]+"]}
REPO = "{http://linux.duke.edu/metadata/repo}"
COMMON = "{http://linux.duke.edu/metadata/common}"


def rpms(stage, version, record, *names):
    with open(record, "a", encoding="utf-8") as out:
        for name in names:
            package = rpm(os.path.join(stage, name), name, version)
            out.write(json.dumps({"file": name, "name": package.name, "epoch": package.epoch,
                                  "version": package.version, "release": package.release,
                                  "arch": package.arch}) + "\n")


def rpm(path, name, version):
    arch = name[len(f"greet-{version}-1."):-len(".rpm")]
    if arch in ("noarch", "src", "nosrc"):
        die(f"{name} is for all architectures, and greet is built for each")
    package = read_rpm(path, name)
    for field, got, wanted in (("name", package.name, "greet"), ("version", package.version, version),
                               ("release", package.release, "1"), ("architecture", package.arch, arch),
                               ("epoch", package.epoch, "(none)")):
        if got != wanted:
            die(f"{name} is not greet {version}-1 for {arch}: its {field} is \"{got[:100]}\"")
    if package.scripts.strip():
        die(f"{name} has scriptlets or triggers, which greet's packages never have: {package.scripts.strip()[:200]}")
    for kind, what in package.dependencies:
        if not any(re.fullmatch(pattern.format(v=re.escape(f"{version}-1")), what)
                   for pattern in ALLOWED.get(kind, [])):
            die(f"{name} has {kind}: {what[:100]}, which greet's packages never have")
    for member in package.files:
        installed(name, member.name, member.kind, member.mode, f"{member.uname}:{member.gname}", "root:root")
    return package


def primary_packages(folder):
    """The packages of the primary metadata repomd.xml names in FOLDER's
    repodata/, however createrepo_c compressed it, read no further than a
    release's size."""
    repomd = os.path.join(folder, "repodata", "repomd.xml")
    hrefs = [data.find(f"{REPO}location").get("href", "") for data in ET.parse(repomd).getroot().iter(f"{REPO}data")
             if data.get("type") == "primary"]
    if len(hrefs) != 1 or not re.fullmatch(r"repodata/[^/]+-primary\.xml(\.gz|\.zst)?", hrefs[0]):
        die(f"createrepo_c's repomd.xml names no primary metadata, or more than one: {' '.join(hrefs)[:200]}")
    path = os.path.join(folder, hrefs[0])
    if path.endswith(".gz"):
        with gzip.open(path) as file:
            data = file.read(LARGEST + 1)
    elif path.endswith(".zst"):
        with open(path, "rb") as source, subprocess.Popen(["zstd", "-dcq"], stdin=source, stdout=subprocess.PIPE,
                                                          stderr=subprocess.DEVNULL) as zstd:
            data = zstd.stdout.read(LARGEST + 1)
            zstd.kill()
    else:
        with open(path, "rb") as file:
            data = file.read(LARGEST + 1)
    if len(data) > LARGEST:
        die(f"createrepo_c's {hrefs[0]} is larger than a release's files ({LARGEST >> 20} MiB)")
    return ET.fromstring(data).iter(f"{COMMON}package")


def index(folder, record, *files):
    """The primary metadata createrepo_c wrote in FOLDER lists each RPM FILE
    of FOLDER once and no other, and each as librpm reads the package
    (tools/readers.py): createrepo_c reads a package with its own code, and
    what it wrote is what dnf and zypper install from. A package the
    publish read (RECORD) is not read again: its fields are as it read
    them, and its size and SHA-256, which rpmsign changed since, the
    file's (FOLDER is the publisher's own copy, which nothing else
    writes)."""
    read = {}
    if os.path.exists(record):
        with open(record, encoding="utf-8") as file:
            for line in file:
                entry = json.loads(line)
                read[entry.pop("file")] = entry
    listed = {}
    for package in primary_packages(folder):
        version = package.find(f"{COMMON}version")
        checksum = package.find(f"{COMMON}checksum")
        location = package.find(f"{COMMON}location")
        size = package.find(f"{COMMON}size")
        if None in (version, checksum, location, size):
            die("createrepo_c's primary metadata lists a package without its version, checksum, size or location")
        name = location.get("href", "")
        if name in listed:
            die(f"createrepo_c's primary metadata lists {name[:100]} twice")
        listed[name] = {"name": package.findtext(f"{COMMON}name"), "epoch": version.get("epoch"),
                        "version": version.get("ver"), "release": version.get("rel"),
                        "architecture": package.findtext(f"{COMMON}arch"),
                        "checksum": (checksum.get("type"), checksum.text), "size": size.get("package")}
    for name in files:
        path = os.path.join(folder, name)
        if name in read:
            package = read[name]
            size, sha256 = os.path.getsize(path), digest(path)
        else:
            found = read_rpm(path, name)
            package = {"name": found.name, "epoch": found.epoch, "version": found.version,
                       "release": found.release, "arch": found.arch}
            size, sha256 = found.size, found.sha256
        written = listed.pop(name, None)
        if written is None:
            die(f"createrepo_c's primary metadata does not list {name}")
        wanted = {"name": package["name"], "epoch": "0" if package["epoch"] == "(none)" else package["epoch"],
                  "version": package["version"], "release": package["release"], "architecture": package["arch"],
                  "checksum": ("sha256", sha256), "size": str(size)}
        for field, value in wanted.items():
            if written[field] != value:
                die(f"createrepo_c's primary metadata says another {field} of {name} than the package holds")
    for name in listed:
        die(f"createrepo_c's primary metadata lists {name[:100]}, which the publish did not take")


def tree(top, keyring):
    base = os.path.join(top, "rpm")
    repodata = os.path.join(base, "repodata")
    repomd = os.path.join(repodata, "repomd.xml")
    rpms = sorted(name for name in os.listdir(base) if name != "repodata")
    if not os.path.isfile(repomd):
        if rpms:
            die(f"{top}: rpm/ holds {rpms[0]} and no repodata/repomd.xml")
        return
    if not gpgv(keyring, repomd + ".asc", repomd)[0]:
        die(f"{top}: rpm/repodata/repomd.xml is not signed by a key given with --sign")
    known = {"repomd.xml", "repomd.xml.asc", "repomd.xml.key"}
    primary = None
    for data in ET.parse(repomd).getroot().iter(f"{REPO}data"):
        href = data.find(f"{REPO}location").get("href", "")
        checksum = data.find(f"{REPO}checksum")
        if not re.fullmatch(r"repodata/[0-9a-f]{64}-[a-z_]+\.xml\.gz", href) or checksum.get("type") != "sha256":
            die(f"{top}: repomd.xml names {href[:100]}, which tools/publish does not make")
        path = os.path.join(base, href)
        if not os.path.isfile(path) or digest(path) != checksum.text:
            die(f"{top}: rpm/{href} is not as repomd.xml lists it")
        known.add(href[len("repodata/"):])
        if data.get("type") == "primary":
            primary = path
    if primary is None:
        die(f"{top}: repomd.xml names no primary metadata")
    listed = {}
    with gzip.open(primary) as file:
        for package in ET.parse(file).getroot().iter(f"{COMMON}package"):
            listed[package.find(f"{COMMON}location").get("href", "")] = package.find(f"{COMMON}checksum").text
    for name in rpms:
        path = os.path.join(base, name)
        if not re.fullmatch(r"greet-[0-9.]+-1\.[a-z0-9_]+\.rpm", name):
            die(f"{top}: rpm/{name} is not a file tools/publish makes")
        if name not in listed:
            die(f"{top}: rpm/{name} is in the repository, and its primary metadata does not list it")
        if tree_digest(path, f"{top}: rpm/{name}") != listed[name]:
            die(f"{top}: rpm/{name} is not as the primary metadata lists it")
    for name in listed:
        if name not in rpms:
            die(f"{top}: rpm/{name[:100]}, which the primary metadata lists, is missing")
    for name in sorted(os.listdir(repodata)):
        if name in known or re.fullmatch(r"gpg-pubkey-[0-9a-f]{8}-[0-9a-f]{8}\.asc", name):
            continue
        match = re.fullmatch(r"([0-9a-f]{64})-[a-z_]+\.xml\.gz", name)
        if not match:
            die(f"{top}: rpm/repodata/{name} is not a file tools/publish makes")
        if digest(os.path.join(repodata, name)) != match.group(1):
            die(f"{top}: rpm/repodata/{name} is not named by its SHA-256")


def main(argv):
    if len(argv) >= 6 and argv[1] == "rpm":
        rpms(*argv[2:])
    elif len(argv) >= 4 and argv[1] == "index":
        index(*argv[2:])
    elif len(argv) == 4 and argv[1] == "tree":
        tree(*argv[2:])
    else:
        print("usage: tools/publish-rpm.py rpm STAGE VERSION RECORD NAME... | index FOLDER RECORD FILE..."
              " | tree TREE KEYRING",
              file=sys.stderr)
        sys.exit(2)


if __name__ == "__main__":
    run(main)
