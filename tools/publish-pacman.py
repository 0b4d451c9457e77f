#!/usr/bin/python3
"""The pacman repository's databases and checks, for tools/publish-pacman.sh:

  tools/publish-pacman.py package STAGE VERSION RECORD NAME...
      each pacman package STAGE/NAME (greet-VERSION-1-ARCH.pkg.tar.zst) is
      greet at VERSION-1 for ARCH; what was read of each (.PKGINFO, the paths
      it installs, its SHA-256) is added to RECORD
  tools/publish-pacman.py index FOLDER TIME RECORD
      FOLDER's greet.db and greet.files, pacman's databases of the newest
      package in FOLDER (every version stays beside them, for pacman -U),
      dated TIME, from what RECORD says of it where the publish read it
      (with the same SHA-256), else read here; pacman fetches each package's
      signature (NAME.sig) beside it
  tools/publish-pacman.py tree TREE KEYRING
      TREE's arch/ is what an earlier publish made: arch/SHA256SUMS is signed
      (SHA256SUMS.asc) by a key of KEYRING, every file of arch/ is as it
      lists it, and nothing else is there; in each ARCH/, the packages are
      greet for ARCH, each with its .sig, and the databases name the newest
      of them, with its size and SHA-256

The databases are what repo-add makes, byte for byte the same whoever makes
them: a gzip'd tar of greet-VERSION-1/desc (and, in greet.files, /files),
owned by root, of one time. Each refusal names the file and what differs,
and exits 1.
"""
import gzip
import io
import json
import os
import re
import sys
import tarfile
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from publish import LARGEST, NotSums, die, digest, gpgv, open_regular, read_sums, run, tree_digest  # noqa: E402
from readers import read_pacman  # noqa: E402

PACKAGE = re.compile(r"greet-([0-9]+(?:\.[0-9]+)*)-1-([a-z0-9_]+)\.pkg\.tar\.zst")
DATABASES = ("greet.db", "greet.db.sig", "greet.files", "greet.files.sig")
# .PKGINFO's fields, and the database's, in repo-add's order.
FIELDS = [("FILENAME", None), ("NAME", "pkgname"), ("BASE", "pkgbase"), ("VERSION", "pkgver"),
          ("DESC", "pkgdesc"), ("GROUPS", "group"), ("CSIZE", None), ("ISIZE", "size"),
          ("SHA256SUM", None), ("URL", "url"), ("LICENSE", "license"),
          ("ARCH", "arch"), ("BUILDDATE", "builddate"), ("PACKAGER", "packager"),
          ("REPLACES", "replaces"), ("CONFLICTS", "conflict"), ("PROVIDES", "provides"),
          ("DEPENDS", "depend"), ("OPTDEPENDS", "optdepend"), ("MAKEDEPENDS", "makedepend"),
          ("CHECKDEPENDS", "checkdepend")]
def packages(stage, version, record, *names):
    with open(record, "a", encoding="utf-8") as out:
        for name in names:
            path = os.path.join(stage, name)
            fields, paths = package(path, name, version)
            out.write(json.dumps({"file": name, "sha256": digest(path), "fields": fields, "paths": paths}) + "\n")


def package(path, name, version):
    match = PACKAGE.fullmatch(name)
    if not match or match.group(1) != version:
        die(f"{name} is not named greet-{version}-1-ARCH.pkg.tar.zst")
    arch = match.group(2)
    if arch == "any":
        die(f"{name} is for all architectures, and greet is built for each")
    fields, paths = read_pacman(path, name)
    for field, wanted in (("pkgname", "greet"), ("pkgver", f"{version}-1"), ("arch", arch)):
        if fields.get(field) != wanted:
            die(f"{name} is not greet {version}-1 for {arch}: its {field} is \"{fields.get(field, '')[:100]}\"")
    return fields, paths


def newest(folder):
    """The newest package in FOLDER, by its version."""
    found = [(tuple(int(part) for part in m.group(1).split(".")), name)
             for name in os.listdir(folder) if (m := PACKAGE.fullmatch(name))]
    return max(found)[1] if found else None


def entry(folder, name, read=None):
    """The database's desc of the package NAME in FOLDER, and its files list;
    from READ, what the publish read of it, when that is of the same bytes."""
    path = os.path.join(folder, name)
    sha256 = digest(path)
    if read and read.get("sha256") == sha256:
        fields, paths = read["fields"], read["paths"]
    else:
        fields, paths = read_pacman(path, name)
    computed = {"FILENAME": name, "CSIZE": str(os.path.getsize(path)), "SHA256SUM": sha256}
    desc = ""
    for section, field in FIELDS:
        value = computed[section] if field is None else fields.get(field)
        if value is not None:
            desc += f"%{section}%\n{value}\n\n"
    return f"{fields['pkgname']}-{fields['pkgver']}", desc, "%FILES%\n" + "".join(f"{p}\n" for p in paths)


def database(members, time):
    """A gzip'd tar of MEMBERS (name, bytes or None for a folder), as repo-add lays it out."""
    data = io.BytesIO()
    with tarfile.open(fileobj=data, mode="w", format=tarfile.GNU_FORMAT) as archive:
        for name, content in members:
            info = tarfile.TarInfo(name)
            info.mtime, info.uid, info.gid, info.uname, info.gname = time, 0, 0, "root", "root"
            if content is None:
                info.type, info.mode = tarfile.DIRTYPE, 0o755
                archive.addfile(info)
            else:
                info.size, info.mode = len(content), 0o644
                archive.addfile(info, io.BytesIO(content))
    return gzip.compress(data.getvalue(), compresslevel=9, mtime=0)


def index(folder, time, record):
    name = newest(folder)
    if name is None:
        die(f"{folder} holds no pacman package")
    read = {}
    if os.path.exists(record):
        with open(record, encoding="utf-8") as file:
            for line in file:
                item = json.loads(line)
                read[item["file"]] = item
    top, desc, files = entry(folder, name, read.get(name))
    time = int(time)
    for base, members in (("greet.db", [(f"{top}/", None), (f"{top}/desc", desc.encode())]),
                          ("greet.files", [(f"{top}/", None), (f"{top}/desc", desc.encode()),
                                           (f"{top}/files", files.encode())])):
        with open(os.path.join(folder, base), "wb") as out:
            out.write(database(members, time))


def tree(top, keyring):
    base = os.path.join(top, "arch")
    if not os.path.lexists(base):
        return
    sums = os.path.join(base, "SHA256SUMS")
    if not os.path.isfile(sums) or not os.path.isfile(sums + ".asc"):
        die(f"{top}: arch/ holds no SHA256SUMS and SHA256SUMS.asc")
    # Read once, and what was read is what gpgv checks and what is parsed.
    with tempfile.TemporaryDirectory() as copy:
        for name in ("SHA256SUMS", "SHA256SUMS.asc"):
            with open_regular(os.path.join(base, name), f"{top}/arch/{name}") as file:
                data = file.read(LARGEST + 1)
            if len(data) > LARGEST:
                die(f"{top}/arch/{name} is larger than {LARGEST >> 20} MiB")
            with open(os.path.join(copy, name), "wb") as file:
                file.write(data)
        if not gpgv(keyring, os.path.join(copy, "SHA256SUMS.asc"), os.path.join(copy, "SHA256SUMS"))[0]:
            die(f"{top}: arch/SHA256SUMS is not signed by a key given with --sign")
        with open(os.path.join(copy, "SHA256SUMS"), "rb") as file:
            data = file.read()
    try:
        listed = dict(read_sums(data))
    except NotSums as error:
        die(f"{top}: arch/SHA256SUMS: {error}")
    present = set()
    for folder, dirs, names in os.walk(base):
        for name in names:
            present.add(os.path.relpath(os.path.join(folder, name), base))
    present -= {"SHA256SUMS", "SHA256SUMS.asc"}
    for name in sorted(present):
        if name not in listed:
            die(f"{top}: arch/{name} is there, and arch/SHA256SUMS does not list it")
        if tree_digest(os.path.join(base, name), f"{top}: arch/{name}") != listed[name]:
            die(f"{top}: arch/{name} is not as arch/SHA256SUMS lists it")
    for name in sorted(listed):
        if name not in present:
            die(f"{top}: arch/{name}, which arch/SHA256SUMS lists, is missing")
    for arch in sorted(os.listdir(base)):
        folder = os.path.join(base, arch)
        if arch in ("SHA256SUMS", "SHA256SUMS.asc"):
            continue
        if not re.fullmatch(r"[a-z0-9_]+", arch) or not os.path.isdir(folder):
            die(f"{top}: arch/{arch} is not a folder tools/publish makes")
        for name in sorted(os.listdir(folder)):
            match = PACKAGE.fullmatch(name.removesuffix(".sig"))
            if name not in DATABASES and not (match and match.group(2) == arch):
                die(f"{top}: arch/{arch}/{name} is not a file tools/publish makes")
            if match and not name.endswith(".sig") and not os.path.isfile(os.path.join(folder, name + ".sig")):
                die(f"{top}: arch/{arch}/{name} has no signature beside it")
        name = newest(folder)
        if name is None:
            die(f"{top}: arch/{arch}/ holds no package")
        top_name, desc, files = entry(folder, name)
        for base_name, wanted in (("greet.db", {f"{top_name}/desc": desc}),
                                  ("greet.files", {f"{top_name}/desc": desc, f"{top_name}/files": files})):
            try:
                with tarfile.open(os.path.join(folder, base_name)) as archive:
                    got = {m.name: archive.extractfile(m).read().decode("utf-8") for m in archive if m.isfile()}
            except (tarfile.TarError, UnicodeDecodeError) as error:
                die(f"{top}: arch/{arch}/{base_name} is not a pacman database: {error}")
            if got != wanted:
                die(f"{top}: arch/{arch}/{base_name} does not name {name} as it is")


def main(argv):
    if len(argv) >= 6 and argv[1] == "package":
        packages(*argv[2:])
    elif len(argv) == 5 and argv[1] == "index":
        index(*argv[2:])
    elif len(argv) == 4 and argv[1] == "tree":
        tree(*argv[2:])
    else:
        print("usage: tools/publish-pacman.py package STAGE VERSION RECORD NAME... | index FOLDER TIME RECORD"
              " | tree TREE KEYRING",
              file=sys.stderr)
        sys.exit(2)


if __name__ == "__main__":
    run(main)
