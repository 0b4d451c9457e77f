#!/usr/bin/python3
"""The RPM repository's checks, for tools/publish-rpm.sh:

  tools/publish-rpm.py rpm FILE NAME VERSION
      the RPM FILE, published as NAME (greet-VERSION-1.ARCH.rpm), is greet
      at VERSION, release 1, for ARCH, its header and payload as their
      digests say (rpm -K), with no epoch, no scriptlets or
      triggers, no dependencies but rpm's own, and installs what greet does
  tools/publish-rpm.py tree TREE KEYRING
      TREE's rpm/ is what an earlier publish made: repodata/repomd.xml is
      signed (repomd.xml.asc) by a key of KEYRING; every metadata file it
      names is as it lists it; every kept metadata file is named by its
      SHA-256; every RPM is as primary lists it, and nothing else is there

Each refusal names the file and what differs, and exits 1.
"""
import gzip
import os
import re
import sys
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from publish import die, digest, gpgv, installed, run, tree_digest  # noqa: E402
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
    if len(argv) == 5 and argv[1] == "rpm":
        rpm(*argv[2:])
    elif len(argv) == 4 and argv[1] == "tree":
        tree(*argv[2:])
    else:
        print("usage: tools/publish-rpm.py rpm FILE NAME VERSION | tree TREE KEYRING", file=sys.stderr)
        sys.exit(2)


if __name__ == "__main__":
    run(main)
