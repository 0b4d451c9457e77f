#!/usr/bin/python3
"""The APT repository's checks, for tools/publish-apt.sh:

  tools/publish-apt.py deb STAGE VERSION RECORD NAME...
      each .deb STAGE/NAME (greet_VERSION_ARCH.deb) is greet at VERSION for
      ARCH, and holds nothing but what greet's packages do, as dpkg reads it
      (tools/readers.py); what was read of each (its control fields, size and
      SHA-256, as the index must list them) is added to RECORD
  tools/publish-apt.py arches TREE
      each .deb of TREE's pool and its architecture, "ARCH FILE" a line, the
      architecture checked to be a Debian architecture name
  tools/publish-apt.py index PACKAGES TREE RECORD OLD FILE...
      the Packages index PACKAGES that apt-ftparchive wrote lists each .deb
      FILE of TREE once, and nothing else, each as the package itself says,
      field by field: as RECORD says where the publish read it, as the
      tree's last signed index (OLD, its deb/dists/stable) listed it where
      it was published before, and read here (and added to RECORD) where
      neither has it (the keyring package the publish made)
  tools/publish-apt.py tree TREE KEYRING
      TREE's deb/ is what an earlier publish made: InRelease is signed by a
      key of KEYRING and holds Release; every index is as Release lists it;
      every file of by-hash/ is named by its SHA-512; every .deb of the pool
      is as a Packages index lists it, and nothing else is there

Each refusal names the file and what differs, and exits 1.
"""
import glob
import json
import os
import re
import subprocess
import sys

from debian import deb822

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from publish import die, digest, gpgv, installed, run  # noqa: E402
from readers import control_fields, read_deb  # noqa: E402

ARCH = re.compile(r"[a-z0-9][a-z0-9-]*")
# What a .deb of greet is (tools/release makes them): these control fields
# and no other (no Depends, Provides, Replaces, Essential, ..., by which a
# package pulls in or takes over another), these files in its control
# archive (no maintainer scripts, triggers or conffiles, which dpkg would
# run or keep as root), and what greet installs alone (tools/publish.py).
FIELDS = {"Package", "Version", "Architecture", "Maintainer", "Installed-Size", "Section", "Priority",
          "Homepage", "Description", "Source", "Static-Built-Using", "Built-Using"}
FIELD_VALUES = {"Source": "greet", "Priority": "optional"}
CONTROL_FILES = {"control", "md5sums"}
SUITE = "deb/dists/stable"
POOL = {"greet": re.compile(r"greet_[0-9.]+_[a-z0-9]+\.deb"),
        "greet-archive-keyring": re.compile(r"greet-archive-keyring_[0-9]+_all\.deb")}


def control(path, shown):
    run = subprocess.run(["dpkg-deb", "--field", "--", path], capture_output=True)
    if run.returncode != 0:
        die(f"{shown} is not a Debian package: {run.stderr.decode(errors='replace').strip()[:200]}")
    return deb822.Deb822(run.stdout.decode("utf-8", errors="replace"))


def pool_path(name):
    return f"deb/pool/main/g/{name.split('_', 1)[0]}/{name}"


def listed(package, path):
    """What an index lists of PACKAGE (a Deb), published as PATH (deb/pool/...): [(field, value)]."""
    return package.control + [("Filename", path[len("deb/"):]), ("Size", str(package.size)),
                              ("SHA256", package.sha256)]


def debs(stage, version, record, *names):
    with open(record, "a", encoding="utf-8") as out:
        for name in names:
            package = deb(os.path.join(stage, name), name, version)
            out.write(json.dumps({"path": pool_path(name), "fields": listed(package, pool_path(name))}) + "\n")


def deb(path, name, version):
    arch = name[len(f"greet_{version}_"):-len(".deb")]
    if arch == "all":
        die(f"{name} is for all architectures, and greet is built for each")
    package = read_deb(path, name)
    fields = dict(package.control)
    for field, value in (("Package", "greet"), ("Version", version), ("Architecture", arch)):
        if fields.get(field) != value:
            die(f"{name} is not greet {version} for {arch}: its {field} is \"{fields.get(field, '')[:100]}\"")
    for field in fields:
        if field not in FIELDS:
            die(f"{name} has the field {field[:100]}, which greet's packages never have")
        if field in FIELD_VALUES and fields[field] != FIELD_VALUES[field]:
            die(f"{name} has {field} \"{fields[field][:100]}\", which greet's packages never have")
    for member in package.control_files:
        if member.name not in CONTROL_FILES and member.name != "":
            die(f"{name} holds {member.name[:100]} in its control archive, which greet's packages never do")
    # Files first, so that a refusal names the file rather than its folder.
    for member in sorted(package.files, key=lambda member: member.kind == "dir"):
        installed(name, "/" + member.name, member.kind, member.mode, f"{member.uid}:{member.gid}", "0:0")
    return package


# What apt-ftparchive lists of a package beyond what it holds: more digests.
DIGESTS = ("MD5sum", "SHA1", "SHA512", "Description-md5")


def index(packages, top, record, old, *files):
    """The Packages index PACKAGES, as apt-ftparchive wrote it, holds a stanza
    for each .deb FILE of TOP (deb/pool/...) and no other, and each says what
    the package's own control file does, field by field, with the file's
    name, size and digests: apt-ftparchive reports some errors and exits 0,
    and reads a package with its own code. Each package is read once: what
    the publish read of it is in RECORD, what an earlier publish read, in
    the tree's last signed index (OLD); the tree is the publisher's own
    copy, which nothing else writes."""
    read = {}
    if os.path.exists(record):
        with open(record, encoding="utf-8") as file:
            for line in file:
                entry = json.loads(line)
                read[entry["path"]] = [tuple(field) for field in entry["fields"]]
    for path in sorted(glob.glob(os.path.join(glob.escape(old), "main", "binary-*", "Packages"))):
        with open(path, encoding="utf-8") as file:
            for text in file.read().split("\n\n"):
                if text.strip():
                    fields = control_fields(text, path)
                    name = "deb/" + dict(fields).get("Filename", "")
                    read.setdefault(name, [field for field in fields if field[0] not in DIGESTS])
    with open(packages, encoding="utf-8") as file:
        stanzas = [control_fields(text, packages) for text in file.read().split("\n\n") if text.strip()]
    by_name = {dict(stanza).get("Filename"): stanza for stanza in stanzas}
    if len(by_name) != len(stanzas) or len(stanzas) != len(files):
        missing = sorted(set(path[len("deb/"):] for path in files) - set(by_name))
        die(f"apt-ftparchive's index {os.path.basename(os.path.dirname(packages))}/Packages does not list "
            f"{' '.join(missing)[:300] or 'each package once'}")
    for path in files:
        wanted = read.get(path)
        if wanted is None:
            wanted = listed(read_deb(os.path.join(top, path), path), path)
            with open(record, "a", encoding="utf-8") as out:
                out.write(json.dumps({"path": path, "fields": wanted}) + "\n")
        stanza = by_name.get(path[len("deb/"):])
        if stanza is None:
            die(f"apt-ftparchive's index does not list {path}")
        written = dict(stanza)
        for field, value in wanted:
            if written.pop(field, None) != value:
                die(f"apt-ftparchive's index says another {field} of {path} than the package holds")
        for field in written:
            if field not in DIGESTS:
                die(f"apt-ftparchive's index says {field} of {path}, which the package does not")


def pool_debs(top):
    found = []
    pool = os.path.join(top, "deb/pool/main/g")
    for folder, dirs, files in os.walk(os.path.join(top, "deb")):
        relative = os.path.relpath(folder, top)
        for name in files:
            path = f"{relative}/{name}"
            package = os.path.basename(folder)
            if folder.startswith(pool + "/") and package in POOL and POOL[package].fullmatch(name):
                found.append(path)
    return sorted(found)


def arches(top):
    for path in pool_debs(top):
        arch = control(os.path.join(top, path), path).get("Architecture", "")
        if not ARCH.fullmatch(arch):
            die(f"{path}: its Architecture \"{arch[:100]}\" is not a Debian architecture name")
        print(arch, path)


def tree(top, keyring):
    suite = os.path.join(top, SUITE)
    inrelease = os.path.join(suite, "InRelease")
    if not os.path.isfile(inrelease):
        die(f"{top}: no {SUITE}/InRelease: not a tree tools/publish made")
    good, signed, _ = gpgv(keyring, inrelease)
    if not good:
        die(f"{top}: {SUITE}/InRelease is not signed by a key given with --sign")
    with open(os.path.join(suite, "Release"), "rb") as file:
        if file.read() != signed:
            die(f"{top}: {SUITE}/Release is not what InRelease signs")
    release = deb822.Release(signed.decode("utf-8"))
    listed = {}
    for entry in release.get("SHA256", []):
        listed[entry["name"]] = (entry["sha256"], int(entry["size"]))
    for name, (sha256, size) in listed.items():
        path = os.path.join(suite, name)
        if not re.fullmatch(r"main/binary-[a-z0-9-]+/Packages(\.gz)?", name):
            die(f"{top}: Release lists {name}, which tools/publish does not make")
        if not os.path.isfile(path) or os.path.getsize(path) != size or digest(path) != sha256:
            die(f"{top}: {SUITE}/{name} is not as Release lists it")
    known = {os.path.join(SUITE, name) for name in ("InRelease", "Release", "Release.gpg")}
    known.update(os.path.join(SUITE, name) for name in listed)
    pool = {}
    for name in listed:
        if name.endswith("/Packages"):
            with open(os.path.join(suite, name), encoding="utf-8") as file:
                for package in deb822.Packages.iter_paragraphs(file):
                    pool[package["Filename"]] = (package["SHA256"], int(package["Size"]))
    for path, (sha256, size) in pool.items():
        full = os.path.join(top, "deb", path)
        if not os.path.isfile(full) or os.path.getsize(full) != size or digest(full) != sha256:
            die(f"{top}: deb/{path} is not as the Packages index lists it")
        known.add(f"deb/{path}")
    for folder, dirs, files in os.walk(os.path.join(top, "deb")):
        for name in files:
            path = os.path.relpath(os.path.join(folder, name), top)
            if path in known:
                continue
            if re.fullmatch(rf"{SUITE}/main/binary-[a-z0-9-]+/by-hash/SHA512/[0-9a-f]{{128}}", path):
                if digest(os.path.join(top, path), "sha512") != name:
                    die(f"{top}: {path} is not named by its SHA-512")
                continue
            if path.startswith("deb/pool/"):
                die(f"{top}: {path} is in the pool, and no Packages index lists it")
            die(f"{top}: {path} is not a file tools/publish makes")


def main(argv):
    if len(argv) >= 6 and argv[1] == "deb":
        debs(*argv[2:])
    elif len(argv) == 3 and argv[1] == "arches":
        arches(argv[2])
    elif len(argv) >= 6 and argv[1] == "index":
        index(*argv[2:])
    elif len(argv) == 4 and argv[1] == "tree":
        tree(*argv[2:])
    else:
        print("usage: tools/publish-apt.py deb STAGE VERSION RECORD NAME... | arches TREE"
              " | index PACKAGES TREE RECORD OLD FILE... | tree TREE KEYRING", file=sys.stderr)
        sys.exit(2)


if __name__ == "__main__":
    run(main)
