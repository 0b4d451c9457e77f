#!/usr/bin/python3
"""The pacman repository's databases and checks, for tools/publish-pacman.sh:

  tools/publish-pacman.py package FILE NAME VERSION
      the pacman package FILE, published as NAME
      (greet-VERSION-1-ARCH.pkg.tar.zst), is greet at VERSION-1 for ARCH
  tools/publish-pacman.py index FOLDER TIME
      FOLDER's greet.db and greet.files, pacman's databases of the newest
      package in FOLDER (every version stays beside them, for pacman -U),
      dated TIME; pacman fetches each package's signature (NAME.sig) beside it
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
import os
import re
import subprocess
import sys
import tarfile
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from publish import LARGEST, die, digest, gpgv, installed, open_regular, run, tree_digest  # noqa: E402

PACKAGE = re.compile(r"greet-([0-9]+(?:\.[0-9]+)*)-1-([a-z0-9_]+)\.pkg\.tar\.zst")
DATABASES = ("greet.db", "greet.db.sig", "greet.files", "greet.files.sig")
LINE = re.compile(r"([0-9a-f]{64})  (\S+)")
# .PKGINFO's fields, and the database's, in repo-add's order.
FIELDS = [("FILENAME", None), ("NAME", "pkgname"), ("BASE", "pkgbase"), ("VERSION", "pkgver"),
          ("DESC", "pkgdesc"), ("GROUPS", "group"), ("CSIZE", None), ("ISIZE", "size"),
          ("SHA256SUM", None), ("URL", "url"), ("LICENSE", "license"),
          ("ARCH", "arch"), ("BUILDDATE", "builddate"), ("PACKAGER", "packager"),
          ("REPLACES", "replaces"), ("CONFLICTS", "conflict"), ("PROVIDES", "provides"),
          ("DEPENDS", "depend"), ("OPTDEPENDS", "optdepend"), ("MAKEDEPENDS", "makedepend"),
          ("CHECKDEPENDS", "checkdepend")]
# What tools/release's packages hold beside greet's files: makepkg's records,
# and in .PKGINFO these fields alone (no install scriptlet, no dependency, no
# package it provides, replaces or conflicts with, no backup file).
RECORDS = {".PKGINFO", ".BUILDINFO", ".MTREE"}
PKGINFO_FIELDS = {"pkgname", "pkgbase", "xdata", "pkgver", "pkgdesc", "url", "builddate", "packager", "size",
                  "arch", "license"}
PKGINFO_VALUES = {"pkgbase": "greet", "xdata": "pkgtype=pkg"}
# The licence, where Arch's packages keep it, beside what every package of
# greet installs.
LICENSE = "usr/share/licenses/greet/LICENSE"
# The pax keys bsdtar writes of a member that is a plain file or folder:
# any other is an extended attribute, ACL or file flag.
PAX_KEYS = {"path", "linkpath", "size", "uid", "gid", "uname", "gname", "mtime", "atime", "ctime"}
LICENSE_FOLDERS = {"usr/share/licenses", "usr/share/licenses/greet"}


def read_package(path, shown):
    """The package's .PKGINFO, as {field: value}, and the paths it installs,
    as pacman reads them. pacman reads a package with libarchive, and so does
    bsdtar, which writes what it read as a plain tar, and that is what is
    checked: Python's tar reader, given the package itself, would see other
    files than pacman where a package is made to differ (a global pax header
    naming the files after it, a size that int() reads and libarchive does
    not, such as 0o2000, a header it cannot read, where it ends the archive
    without a word)."""
    # The package is read once, into a file of this process's own, and
    # each step below reads that: a package of a tree could be changed
    # between them.
    copy = tempfile.TemporaryFile()
    with open_regular(path, shown) as file:
        copy.write(file.read(LARGEST + 1))
    if copy.tell() > LARGEST:
        die(f"{shown} is larger than a release's files ({LARGEST >> 20} MiB)")
    copy.flush()
    # libarchive reads other formats than tar too, and some (mtree) name
    # files on the disk of whoever reads them, which bsdtar would read: the
    # package must be what makepkg makes, a tar compressed with zstd.
    magic = os.pread(copy.fileno(), 4, 0)
    os.lseek(copy.fileno(), 0, os.SEEK_SET)
    with subprocess.Popen(["zstd", "-dcq"], stdin=copy, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL) as zstd:
        first = zstd.stdout.read(512)
        zstd.kill()
    os.lseek(copy.fileno(), 0, os.SEEK_SET)
    try:
        tarfile.TarInfo.frombuf(first, "utf-8", "surrogateescape")
    except tarfile.HeaderError:
        first = b""
    if magic != b"\x28\xb5\x2f\xfd" or first[257:262] != b"ustar":
        die(f"{shown} is not a pacman package: not a tar compressed with zstd")
    # bsdtar's messages go to a file, which cannot fill up as a pipe would
    # and stop it; any is a refusal, since bsdtar leaves out with a warning
    # what it cannot write as a plain tar (a member of type M, which pacman
    # installs).
    messages = tempfile.TemporaryFile()
    # Every extended attribute, ACL and file flag pacman would set is
    # written out too, as pax keys, and refused below.
    reader = subprocess.Popen(["bsdtar", "-c", "-P", "--xattrs", "--acls", "--fflags", "-f", "-", "--format", "pax", "@-"],
                              stdin=copy, stdout=subprocess.PIPE, stderr=messages)
    info, paths, size, records = None, [], 0, set()
    try:
        with tarfile.open(fileobj=reader.stdout, mode="r|") as archive:
            for member in archive:
                # Each member's size is known before its data is read: a
                # package that unpacks to more than a release's files ever
                # are, or holds more headers than they ever do, is refused
                # before it is read.
                size += member.size
                if size > LARGEST or archive.offset > LARGEST:
                    reader.kill()
                    die(f"{shown} installs more than greet's packages do: over {LARGEST >> 20} MiB")
                # No extended attribute (a file capability, say, which
                # pacman sets past any set-ID refusal), ACL or file flag;
                # and root's by name as well as by number, as pacman takes
                # the name first.
                extra = sorted(set(member.pax_headers) - PAX_KEYS)
                if extra:
                    die(f"{shown} holds {member.name[:100]} with {extra[0][:100]}, which greet's packages never have"
                        " (an extended attribute, ACL or file flag)")
                if (member.uname, member.gname) not in (("root", "root"), ("", "")):
                    die(f"{shown} installs /{member.name[:100]} owned by {member.uname[:32]}:{member.gname[:32]}:"
                        " greet's files are root's")
                if member.name in RECORDS:
                    # pacman reads each .PKGINFO there is into one: its
                    # depend lines, say, add up.
                    if member.name in records:
                        die(f"{shown} holds {member.name} twice")
                    records.add(member.name)
                    if not member.isfile():
                        die(f"{shown}: its {member.name} is not a file")
                    if member.name == ".PKGINFO":
                        info = archive.extractfile(member).read().decode("utf-8")
                    continue
                if member.name.startswith("."):
                    die(f"{shown} holds {member.name[:100]}, which greet's packages never do"
                        " (an install scriptlet, say)")
                name = member.name.rstrip("/")
                kind = "dir" if member.isdir() else "file" if member.isfile() else None
                if not (kind == "file" and name == LICENSE or kind == "dir" and name in LICENSE_FOLDERS):
                    installed(shown, "/" + name, kind, member.mode, f"{member.uid}:{member.gid}", "0:0")
                elif member.mode & 0o7022 or (member.uid, member.gid) != (0, 0):
                    die(f"{shown} installs /{name} with the mode {member.mode & 0o7777:o}, owned by"
                        f" {member.uid}:{member.gid}: greet's files are root's, writable by root alone")
                paths.append(member.name + ("/" if member.isdir() else ""))
        # Read to the end, bsdtar's last record too: a reader that stops at
        # the archive's end marker closes the pipe while bsdtar still
        # writes, and bsdtar fails by chance ("Write error").
        rest = 0
        while chunk := reader.stdout.read(1 << 16):
            rest += len(chunk)
            if chunk.strip(b"\0") or rest > LARGEST:
                reader.kill()
                die(f"{shown} is not a pacman package: it holds more after its end")
    except (tarfile.TarError, UnicodeDecodeError) as error:
        reader.kill()
        die(f"{shown} is not a pacman package: {error}")
    finally:
        reader.stdout.close()
    status = reader.wait()
    messages.seek(0)
    said = messages.read(200).decode(errors="replace").strip()
    if status != 0 or said or info is None:
        die(f"{shown} is not a pacman package: {said or 'no .PKGINFO'}")
    fields = {}
    for line in info.splitlines():
        if line.startswith("#") or not line.strip():
            continue
        key, separator, value = line.partition(" = ")
        if not separator:
            die(f"{shown}: .PKGINFO: \"{line[:100]}\" is not \"FIELD = VALUE\"")
        if key not in PKGINFO_FIELDS:
            die(f"{shown}: .PKGINFO has {key[:100]}, which greet's packages never have")
        # Each field once: greet.db lists a field's values a line each under
        # its %FIELD%, up to a blank line, so values of a field that greet's
        # have once ("pkgdesc = %REPLACES%", "pkgdesc = glibc") would be
        # read as other fields.
        if key in fields:
            die(f"{shown}: .PKGINFO has {key} twice, which greet's packages never have")
        fields[key] = value
    for key, wanted in PKGINFO_VALUES.items():
        if fields.get(key, wanted) != wanted:
            die(f"{shown}: .PKGINFO has {key} = {fields[key][:100]}, which greet's packages never have")
    return fields, sorted(set(paths))


def package(path, name, version):
    match = PACKAGE.fullmatch(name)
    if not match or match.group(1) != version:
        die(f"{name} is not named greet-{version}-1-ARCH.pkg.tar.zst")
    arch = match.group(2)
    if arch == "any":
        die(f"{name} is for all architectures, and greet is built for each")
    fields, _ = read_package(path, name)
    for field, wanted in (("pkgname", "greet"), ("pkgver", f"{version}-1"), ("arch", arch)):
        if fields.get(field) != wanted:
            die(f"{name} is not greet {version}-1 for {arch}: its {field} is \"{fields.get(field, '')[:100]}\"")


def newest(folder):
    """The newest package in FOLDER, by its version."""
    found = [(tuple(int(part) for part in m.group(1).split(".")), name)
             for name in os.listdir(folder) if (m := PACKAGE.fullmatch(name))]
    return max(found)[1] if found else None


def entry(folder, name):
    """The database's desc of the package NAME in FOLDER, and its files list."""
    path = os.path.join(folder, name)
    fields, paths = read_package(path, name)
    computed = {"FILENAME": name, "CSIZE": str(os.path.getsize(path)), "SHA256SUM": digest(path)}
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


def index(folder, time):
    name = newest(folder)
    if name is None:
        die(f"{folder} holds no pacman package")
    top, desc, files = entry(folder, name)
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
    if not gpgv(keyring, sums + ".asc", sums)[0]:
        die(f"{top}: arch/SHA256SUMS is not signed by a key given with --sign")
    listed = {}
    with open(sums, encoding="utf-8") as file:
        for line in file:
            match = LINE.fullmatch(line.rstrip("\n"))
            if not match or "/../" in f"/{match.group(2)}/":
                die(f"{top}: arch/SHA256SUMS: \"{line.strip()[:100]}\" is not a line of sha256sum")
            listed[match.group(2)] = match.group(1)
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
    if len(argv) == 5 and argv[1] == "package":
        package(*argv[2:])
    elif len(argv) == 4 and argv[1] == "index":
        index(*argv[2:])
    elif len(argv) == 4 and argv[1] == "tree":
        tree(*argv[2:])
    else:
        print("usage: tools/publish-pacman.py package FILE NAME VERSION | index FOLDER TIME | tree TREE KEYRING",
              file=sys.stderr)
        sys.exit(2)


if __name__ == "__main__":
    run(main)
