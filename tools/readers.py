"""Packages read as their installers read them, for whatever signs or
publishes them (tools/publish-apt.py, tools/publish-rpm.py,
tools/publish-pacman.py, tools/signable.py):

  read_deb(path, shown)
      the .deb PATH (SHOWN names it in messages) read whole, as dpkg reads
      it, and refused unless it is in the form dpkg-deb and CPack write:
      returns a Deb, what it holds; any other form is refused, naming it.
  read_rpm(path, shown)
      the RPM PATH read by librpm (rpm's query formats), its header and
      payload checked against their digests (rpm -K) and no file
      capabilities: returns an Rpm, what it holds, or refuses it.
  read_pacman(path, shown)
      the pacman package PATH read as libarchive reads it, every pax key
      (bsdtar --xattrs), and any extended attribute, ACL or file flag
      refused: returns its .PKGINFO as {field: value} and the paths it
      installs.
  read_pe(path, shown)
      the PE image PATH (greet.exe) read as Windows' loader reads its
      headers: returns a Pe, its machine, kind, subsystem, the DLLs it
      imports from and its version resource's fields.
  read_msi(path, shown, tables)
      the MSI PATH as msitools reads it: its Property table ({name: value}),
      its other TABLES' rows, its streams and its summary information.

A reader here reads every byte of a package and parses every field of it
strictly: a field that does not parse, a header kind the project's packages
never have, or a byte after an archive's end is a refusal, never the end of
the archive. Another reader (dpkg's, GNU tar's, apt-ftparchive's) that reads
on where this one would stop is exactly what an attacker hides things
behind.
"""
import gzip
import hashlib
import io
import lzma
import os
import re
import subprocess
import stat
import sys
import tarfile
import tempfile
from dataclasses import dataclass, field

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from publish import LARGEST, die, installed, open_regular  # noqa: E402

# A .deb's ar members, in this order and no other: dpkg reads the first
# control.tar and data.tar it finds, apt-ftparchive another, so there is
# exactly one of each and nothing after.
DEB_MEMBERS = [re.compile(r"debian-binary"), re.compile(r"control\.tar(\.gz|\.xz|\.zst)?"),
               re.compile(r"data\.tar(\.gz|\.xz|\.zst)?")]
# The tar header kinds of the project's packages: regular files, folders,
# and the GNU long name CPack and dpkg-deb write before a name over 100
# bytes. No pax headers (which carry other paths, owners and extended
# attributes), no links, devices, FIFOs, ACLs, sparse or multi-volume
# members.
TAR_KINDS = {b"0": "file", b"5": "dir", b"L": "longname"}
# Links, devices and FIFOs: named, and refused as what a package of greet
# never installs.
NOT_FILES = {b"1", b"2", b"3", b"4", b"6"}


@dataclass
class Member:
    name: str  # without "./" or a closing "/"; "" for the top folder
    kind: str  # "file" or "dir"
    mode: int
    uid: int
    gid: int
    uname: str
    gname: str
    size: int
    data: bytes = b""


@dataclass
class Deb:
    control: list  # the control file's fields as dpkg reads them, [(field, value)]
    control_files: list = field(default_factory=list)  # [Member] of control.tar
    files: list = field(default_factory=list)  # [Member] of data.tar
    sha256: str = ""
    size: int = 0


def _ar(data, shown):
    """The members of an ar archive, [(name, bytes)], every header field parsed."""
    if not data.startswith(b"!<arch>\n"):
        die(f"{shown} is not a Debian package: not an ar archive")
    members = []
    offset = 8
    while offset < len(data):
        header = data[offset:offset + 60]
        fields = re.fullmatch(rb"([^ /]+)/? *([0-9]+) +([0-9]+) +([0-9]+) +([0-7]+) +([0-9]+) +`\n", header)
        if len(header) != 60 or not fields or not all(
                re.fullmatch(rb"[^ ]+ *", header[start:end]) for start, end in ((0, 16), (16, 28), (28, 34),
                                                                                (34, 40), (40, 48), (48, 58))):
            die(f"{shown} is not a Debian package: an ar header at byte {offset} does not parse")
        size = int(fields.group(6))
        start = offset + 60
        if start + size > len(data):
            die(f"{shown} is not a Debian package: its ar member {fields.group(1)[:40]!r} is cut short")
        members.append((fields.group(1).decode("ascii", errors="replace"), data[start:start + size]))
        offset = start + size
        if size % 2:
            if data[offset:offset + 1] != b"\n":
                die(f"{shown} is not a Debian package: an ar member is not padded as ar pads it")
            offset += 1
    return members


def _decompress(data, name, shown):
    """An ar member's tar, decompressed whole, at most LARGEST bytes."""
    try:
        if name.endswith(".gz"):
            with gzip.GzipFile(fileobj=io.BytesIO(data)) as file:
                out = file.read(LARGEST + 1)
        elif name.endswith(".xz"):
            decompressor = lzma.LZMADecompressor()
            out = decompressor.decompress(data, LARGEST + 1)
            if len(out) <= LARGEST and (not decompressor.eof or decompressor.unused_data):
                die(f"{shown}: its {name} is not one whole xz stream")
        elif name.endswith(".zst"):
            # No more is read of zstd than LARGEST: a few kB can unpack to
            # terabytes.
            with tempfile.TemporaryFile() as source:
                source.write(data)
                source.seek(0)
                with subprocess.Popen(["zstd", "-dcq"], stdin=source, stdout=subprocess.PIPE,
                                      stderr=subprocess.DEVNULL) as zstd:
                    out = zstd.stdout.read(LARGEST + 1)
                    if len(out) > LARGEST:
                        zstd.kill()
                    elif zstd.wait() != 0:
                        die(f"{shown}: its {name} cannot be read by zstd")
        else:
            out = data
    except (OSError, EOFError, lzma.LZMAError) as error:
        die(f"{shown}: its {name} cannot be read: {error}")
    if len(out) > LARGEST:
        die(f"{shown} installs more than greet's packages do: over {LARGEST >> 20} MiB")
    return out


def _number(block, start, end, what, shown, empty=False):
    """A tar header's octal number field, strictly: octal digits, then NULs
    or spaces to the field's end; all NULs where EMPTY allows."""
    raw = block[start:end]
    if empty and raw == b"\0" * (end - start):
        return 0
    if not re.fullmatch(rb"[0-7]+[ \0]*", raw):
        die(f"{shown}: a tar header's {what} is not an octal number: {raw!r}")
    return int(raw.rstrip(b" \0"), 8)


def _text(block, start, end, what, shown):
    raw = block[start:end]
    text, _, rest = raw.partition(b"\0")
    if rest.strip(b"\0"):
        die(f"{shown}: a tar header's {what} holds bytes after its end")
    try:
        return text.decode("utf-8")
    except UnicodeDecodeError:
        die(f"{shown}: a tar header's {what} is not text")


def _tar(data, what, shown):
    """Every member of the tar DATA (a .deb's WHAT archive), read to its end:
    each header parsed strictly, its checksum right, its kind one of
    TAR_KINDS, and after the two blocks of zeros that end it, nothing but
    zeros."""
    members = []
    names = set()
    offset = 0
    long_name = None
    while True:
        block = data[offset:offset + 512]
        if len(block) < 512:
            die(f"{shown}: its {what} archive ends without the blocks of zeros that end a tar")
        if block == b"\0" * 512:
            if data[offset + 512:offset + 1024] != b"\0" * 512 or data[offset + 1024:].strip(b"\0"):
                die(f"{shown}: its {what} archive holds more after its end")
            if long_name is not None:
                die(f"{shown}: its {what} archive ends with a long name for no member")
            return members
        shown_at = f"{shown} ({what} archive, byte {offset})"
        checksum = _number(block, 148, 156, "checksum", shown_at)
        if checksum != sum(block[:148]) + 8 * 32 + sum(block[156:]):
            die(f"{shown_at}: a tar header's checksum is wrong")
        kind = TAR_KINDS.get(block[156:157])
        name = _text(block, 0, 100, "name", shown_at)
        if block[156:157] in NOT_FILES:
            die(f"{shown} installs /{re.sub(r'^[.]/', '', long_name or name)[:100]}, which is not a regular file"
                " or a folder")
        if kind is None:
            die(f"{shown_at}: a tar member of kind {block[156:157]!r}, which greet's packages never have"
                " (pax, ACL, sparse, multi-volume...)")
        if block[257:265] != b"ustar  \0":
            die(f"{shown_at}: a tar header is not in the GNU form dpkg-deb and CPack write")
        mode = _number(block, 100, 108, "mode", shown_at)
        uid = _number(block, 108, 116, "uid", shown_at)
        gid = _number(block, 116, 124, "gid", shown_at)
        size = _number(block, 124, 136, "size", shown_at)
        _number(block, 136, 148, "mtime", shown_at)
        linkname = _text(block, 157, 257, "link name", shown_at)
        uname = _text(block, 265, 297, "owner name", shown_at)
        gname = _text(block, 297, 329, "group name", shown_at)
        _number(block, 329, 337, "device major number", shown_at, empty=True)
        _number(block, 337, 345, "device minor number", shown_at, empty=True)
        if block[345:512].strip(b"\0"):
            die(f"{shown_at}: a tar header holds times, offsets or sparse maps greet's packages never have")
        if linkname:
            die(f"{shown_at}: a tar member names a link, which greet's packages never have")
        start = offset + 512
        body = data[start:start + size]
        if len(body) != size:
            die(f"{shown}: its {what} archive is cut short")
        offset = start + (size + 511) // 512 * 512
        if kind == "longname":
            if long_name is not None or name != "././@LongLink" or not size or size > 4096 or body[-1:] != b"\0" \
                    or b"\0" in body[:-1]:
                die(f"{shown_at}: a GNU long name that is not as CPack and dpkg-deb write them")
            long_name = body[:-1].decode("utf-8", errors="strict")
            continue
        if long_name is not None:
            name, long_name = long_name, None
        if kind == "dir" and size:
            die(f"{shown_at}: a folder with data")
        clean = re.sub(r"^\./|^\.$", "", name).rstrip("/")
        if name.startswith("/") or ".." in clean.split("/") or "//" in clean or clean in names:
            die(f"{shown}: its {what} archive names {name[:100]!r}, which a package never does (absolute, ../, twice)")
        names.add(clean)
        members.append(Member(clean, kind, mode, uid, gid, uname, gname, size, body if kind == "file" else b""))


def _dpkg(arguments, shown):
    run = subprocess.run(["dpkg-deb", *arguments], capture_output=True)
    if run.returncode != 0:
        die(f"{shown} is not a Debian package: {run.stderr.decode(errors='replace').strip()[:200]}")
    return run.stdout


def control_fields(text, shown):
    """The fields of a control file or Packages stanza, [(field, value)], as
    dpkg reads them (continuation lines kept as they are)."""
    fields = []
    for line in text.split("\n"):
        if not line:
            continue
        if line[0] in " \t":
            if not fields:
                die(f"{shown}: a control file that starts with a continuation line")
            fields[-1] = (fields[-1][0], fields[-1][1] + "\n" + line)
            continue
        match = re.fullmatch(r"([!-9;-~][!-9;-~]*):[ \t]*(.*?)", line)
        if not match:
            die(f"{shown}: \"{line[:100]}\" is not a field of a control file")
        if any(name.lower() == match.group(1).lower() for name, _ in fields):
            die(f"{shown}: its control file has the field {match.group(1)[:100]} twice")
        fields.append((match.group(1), match.group(2)))
    return fields


def read_deb(path, shown):
    """The .deb PATH read whole, as dpkg reads it: a Deb, or a refusal naming
    SHOWN. What is read here is compared with what dpkg-deb itself reads
    (its tars byte for byte, its listing, its control fields), so that
    nothing is in the package that dpkg would see and this did not."""
    with open_regular(path, shown) as file:
        data = file.read(LARGEST + 1)
    if len(data) > LARGEST:
        die(f"{shown} is larger than a release's files ({LARGEST >> 20} MiB)")
    members = _ar(data, shown)
    if len(members) != len(DEB_MEMBERS) or not all(pattern.fullmatch(name)
                                                   for pattern, (name, _) in zip(DEB_MEMBERS, members)):
        die(f"{shown} is not a Debian package as dpkg-deb and CPack make them: its members are "
            f"{' '.join(name[:40] for name, _ in members)[:200]}, not debian-binary, control.tar, data.tar")
    if members[0][1] != b"2.0\n":
        die(f"{shown} is not a Debian package of format 2.0")
    control_tar = _decompress(members[1][1], members[1][0], shown)
    data_tar = _decompress(members[2][1], members[2][0], shown)
    deb = Deb([], _tar(control_tar, "control", shown), _tar(data_tar, "data", shown),
              hashlib.sha256(data).hexdigest(), len(data))
    # Owned by root by name too: dpkg takes the name over the number.
    for member in deb.control_files + deb.files:
        if (member.uid, member.gid, member.uname, member.gname) != (0, 0, "root", "root"):
            die(f"{shown} installs /{member.name[:100]} owned by {member.uid}:{member.gid}"
                f" ({member.uname[:32]}:{member.gname[:32]}): greet's files are root's")
    # What dpkg-deb reads of the copy is what was read here: the same tars,
    # the same names in its listing, the same control fields.
    if _dpkg(["--ctrl-tarfile", "--", path], shown) != control_tar or \
            _dpkg(["--fsys-tarfile", "--", path], shown) != data_tar:
        die(f"{shown}: dpkg-deb reads other archives in it than its members are")
    listing = _dpkg(["--contents", "--", path], shown).decode("utf-8", errors="replace").splitlines()
    listed = [re.sub(r"^\S+ \S+ +[0-9]+ \S+ \S+ ", "", line, count=1) for line in listing]
    listed = [re.sub(r"^\./|^\.$", "", name).rstrip("/") for name in listed]
    if listed != [member.name for member in deb.files]:
        die(f"{shown}: dpkg-deb lists other files in it than its data archive holds")
    found = [member for member in deb.control_files if member.name == "control"]
    if not found:
        die(f"{shown} is not a Debian package: its control archive holds no control file")
    try:
        text = found[0].data.decode("utf-8")
    except UnicodeDecodeError:
        die(f"{shown}: its control file is not text")
    deb.control = control_fields(text, shown)
    dpkg_fields = control_fields(_dpkg(["--field", "--", path], shown).decode("utf-8", errors="replace"), shown)
    if dpkg_fields != deb.control:
        die(f"{shown}: dpkg-deb reads other control fields in it than its control file holds")
    return deb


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


def read_pacman(path, shown):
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


# The dependencies rpm lists of a package, by kind, and the query tag of
# each.
RPM_DEPENDENCIES = [("Requires", "REQUIRENEVRS"), ("Provides", "PROVIDENEVRS"), ("Obsoletes", "OBSOLETENEVRS"),
                    ("Conflicts", "CONFLICTNEVRS"), ("Recommends", "RECOMMENDNEVRS"),
                    ("Suggests", "SUGGESTNEVRS"), ("Supplements", "SUPPLEMENTNEVRS"), ("Enhances", "ENHANCENEVRS")]


@dataclass
class Rpm:
    name: str
    version: str
    release: str
    arch: str
    epoch: str  # "(none)" where it has none
    scripts: str  # every scriptlet and trigger, as rpm --scripts --triggers --filetriggers lists them
    dependencies: list  # [(kind, "NAME OP EVR")], kind one of RPM_DEPENDENCIES
    files: list  # [Member] (name absolute, uid and gid 0, size 0: rpm lists owners by name)
    sha256: str = ""
    size: int = 0


def _rpm_query(path, shown, *options):
    run = subprocess.run(["rpm", "-qp", "--nosignature", "--nodigest", *options, "--", path],
                         capture_output=True, text=True, errors="replace")
    if run.returncode != 0:
        die(f"{shown} is not an RPM package: {run.stderr.strip()[:200]}")
    return run.stdout


def read_rpm(path, shown):
    """The RPM PATH as librpm reads it (rpm's query formats), its header and
    payload as their digests say and no file with capabilities: an Rpm, or a
    refusal naming SHOWN. The package is read once, into a file of this
    process's own, and rpm reads that copy alone."""
    with tempfile.NamedTemporaryFile(suffix=".rpm") as copy:
        with open_regular(path, shown) as file:
            data = file.read(LARGEST + 1)
        if len(data) > LARGEST:
            die(f"{shown} is larger than a release's files ({LARGEST >> 20} MiB)")
        copy.write(data)
        copy.flush()
        run = subprocess.run(["rpm", "-qp", "--nosignature", "--nodigest", "--qf",
                              "%{NAME}\\n%{VERSION}\\n%{RELEASE}\\n%{ARCH}\\n%{EPOCH}\\n", "--", copy.name],
                             capture_output=True, text=True, errors="replace")
        fields = run.stdout.split("\n")
        if run.returncode != 0 or len(fields) < 5:
            die(f"{shown} is not an RPM package: {run.stderr.strip()[:200]}")
        # The header and payload as their digests say (librpm's own check,
        # rpm -K): what is queried below is then what rpm installs.
        checked = subprocess.run(["rpm", "-K", "--nosignature", "--", copy.name], capture_output=True, text=True,
                                 errors="replace")
        if checked.returncode != 0:
            die(f"{shown} is not what its digests say (rpm -K: {checked.stdout.strip()[:200]})")
        package = Rpm(*fields[:5], _rpm_query(copy.name, shown, "--scripts", "--triggers", "--filetriggers"), [], [],
                      hashlib.sha256(data).hexdigest(), len(data))
        query = "".join(f"[{kind} %{{{tag}}}\\n]" for kind, tag in RPM_DEPENDENCIES)
        for line in _rpm_query(copy.name, shown, "--qf", query).splitlines():
            kind, _, what = line.partition(" ")
            package.dependencies.append((kind, what))
        for line in _rpm_query(copy.name, shown, "--qf", "[%{FILENAMES}\\t%{FILEMODES}\\t%{FILEUSERNAME}"
                               "\\t%{FILEGROUPNAME}\\t%{FILECAPS}\\n]").splitlines():
            parts = line.split("\t")
            if len(parts) != 5 or not parts[1].isdigit():
                die(f"{shown} installs a file whose name rpm cannot list plainly: {line[:100]}")
            name, mode, uname, gname, caps = parts[0], int(parts[1]), parts[2], parts[3], parts[4]
            if caps not in ("", "(none)"):
                die(f"{shown} installs {name} with the capabilities {caps[:100]}, which greet's never have")
            kind = "dir" if stat.S_ISDIR(mode) else "file" if stat.S_ISREG(mode) else None
            package.files.append(Member(name, kind, mode, 0, 0, uname, gname, 0))
    return package


# PE: the machines and subsystems a header names, by number.
PE_MACHINES = {0x14C: "i386", 0x8664: "amd64", 0x1C0: "arm", 0xAA64: "arm64"}
PE_SUBSYSTEMS = {1: "native", 2: "GUI", 3: "console", 9: "Windows CE", 10: "EFI"}
IMAGE_FILE_DLL = 0x2000
# The data directories read, or refused where present, by index.
PE_IMPORTS, PE_RESOURCES, PE_BOUND_IMPORTS, PE_DELAY_IMPORTS, PE_CLR = 1, 2, 11, 13, 14
RT_VERSION = 16


@dataclass
class Pe:
    machine: str  # PE_MACHINES' name, or the number in hex
    dll: bool
    magic: int  # 0x10B (PE32) or 0x20B (PE32+)
    subsystem: str  # PE_SUBSYSTEMS' name, or the number
    imports: list  # the DLLs of the import table, in its order
    directories: list  # the indexes of the data directories it has (not empty)
    file_version: tuple = ()  # VS_FIXEDFILEINFO's, (major, minor, patch, build)
    product_version: tuple = ()
    file_type: int = 0
    strings: dict = field(default_factory=dict)  # {(table, key): value} of StringFileInfo


def read_pe(path, shown):
    """The PE image PATH as Windows' loader reads its headers: its machine,
    kind (a DLL or not), subsystem, the DLLs its import table names and its
    version resource (the one resource of type RT_VERSION), every offset
    checked against the file: a Pe, or a refusal naming SHOWN."""
    with open_regular(path, shown) as file:
        data = file.read(LARGEST + 1)
    if len(data) > LARGEST:
        die(f"{shown} is larger than a release's files ({LARGEST >> 20} MiB)")

    def number(offset, size):
        if offset < 0 or offset + size > len(data):
            die(f"{shown} is not a PE image: it ends before its headers do (byte {offset})")
        return int.from_bytes(data[offset:offset + size], "little")

    if data[:2] != b"MZ":
        die(f"{shown} is not a PE image: no MZ header")
    header = number(0x3C, 4)
    if data[header:header + 4] != b"PE\0\0":
        die(f"{shown} is not a PE image: no PE signature where its MZ header points")
    coff = header + 4
    machine, sections, optional_size, characteristics = (number(coff, 2), number(coff + 2, 2), number(coff + 16, 2),
                                                          number(coff + 18, 2))
    optional = coff + 20
    magic = number(optional, 2)
    if magic not in (0x10B, 0x20B):
        die(f"{shown} is not a PE image: its optional header's magic is {magic:#x}")
    # PE32+ has a 64-bit image base and stack and heap sizes: 16 bytes more.
    wide = 16 if magic == 0x20B else 0
    subsystem = number(optional + 68, 2)
    count = number(optional + 92 + wide, 4)
    if count > 16 or 96 + wide + 8 * count > optional_size:
        die(f"{shown} is not a PE image: {count} data directories, in an optional header of {optional_size} bytes")
    directories = [(number(optional + 96 + wide + 8 * i, 4), number(optional + 100 + wide + 8 * i, 4))
                   for i in range(count)]
    table = optional + optional_size
    if sections > 96:
        die(f"{shown} is not a PE image: {sections} sections")
    spans = [(number(table + 40 * i + 12, 4), number(table + 40 * i + 16, 4), number(table + 40 * i + 20, 4))
             for i in range(sections)]

    def at(rva, size=1):
        """The file offset of SIZE bytes at the address RVA, within a section's data."""
        for address, raw_size, raw in spans:
            if address <= rva and rva + size <= address + raw_size and raw + raw_size <= len(data):
                return raw + rva - address
        die(f"{shown} is not a PE image: the address {rva:#x} is in no section of its file")

    # By address, as the loader reads the image, byte after byte: where the
    # file's next bytes are not the image's (a section's end), neither are
    # they here.
    def text(rva, limit=256):
        name = bytearray()
        for offset in range(limit):
            byte = data[at(rva + offset)]
            if byte == 0:
                return name.decode("ascii", errors="replace")
            name.append(byte)
        die(f"{shown} is not a PE image: a name at {rva:#x} is not ended within {limit} bytes")

    pe = Pe(PE_MACHINES.get(machine, f"{machine:#x}"), bool(characteristics & IMAGE_FILE_DLL), magic,
            PE_SUBSYSTEMS.get(subsystem, str(subsystem)), [], [i for i, (rva, size) in enumerate(directories) if size])
    if PE_IMPORTS in pe.directories:
        rva = directories[PE_IMPORTS][0]
        while True:
            descriptor = at(rva, 20)
            entry = data[descriptor:descriptor + 20]
            if entry == bytes(20):
                break
            pe.imports.append(text(int.from_bytes(entry[12:16], "little")))
            if len(pe.imports) > 64:
                die(f"{shown} imports from more than 64 DLLs")
            rva += 20
    if PE_RESOURCES in pe.directories:
        _version_resource(data, at, directories[PE_RESOURCES][0], pe, shown)
    return pe


def _version_resource(data, at, base, pe, shown):
    """PE's version resource, from the resource tree at the address BASE:
    every RT_VERSION entry there is, of which there must be one."""
    start = at(base, 16)

    def entries(offset):
        """A resource directory's entries, [(id or None for a name, offset, is a folder)]."""
        header = data[offset:offset + 16]
        if len(header) < 16:
            die(f"{shown} is not a PE image: a resource folder is cut short")
        count = int.from_bytes(header[12:14], "little") + int.from_bytes(header[14:16], "little")
        found = []
        for i in range(count):
            entry = data[offset + 16 + 8 * i:offset + 24 + 8 * i]
            if len(entry) < 8:
                die(f"{shown} is not a PE image: a resource folder is cut short")
            name, target = int.from_bytes(entry[:4], "little"), int.from_bytes(entry[4:], "little")
            if (target & 0x7FFFFFFF) + 16 > len(data) - start:
                die(f"{shown} is not a PE image: a resource entry points out of the file")
            found.append((None if name & 0x80000000 else name, start + (target & 0x7FFFFFFF), bool(target >> 31)))
        return found

    leaves = []
    for kind, offset, folder in entries(start):
        if kind != RT_VERSION:
            continue
        if not folder:
            die(f"{shown} is not a PE image: its version resource is not a folder")
        for _, name, name_folder in entries(offset):
            for _, leaf, leaf_folder in (entries(name) if name_folder else [(None, name, False)]):
                if leaf_folder:
                    die(f"{shown} is not a PE image: its version resource is nested deeper than Windows reads")
                leaves.append(leaf)
    if len(leaves) != 1:
        die(f"{shown} has {len(leaves)} version resources, where greet.exe has one")
    rva, size = (int.from_bytes(data[leaves[0] + i:leaves[0] + i + 4], "little") for i in (0, 4))
    if size > 1 << 16:
        die(f"{shown}'s version resource is larger than a version resource is ({size} bytes)")
    info = data[at(rva, size):at(rva, size) + size]

    def block(offset, end, depth=0):
        """A VS_VERSIONINFO block at OFFSET: its key, value and children, and where the next begins."""
        if depth > 3:
            die(f"{shown}: its version resource is nested deeper than a VS_VERSIONINFO is")
        if offset + 6 > end:
            die(f"{shown}: its version resource is cut short")
        length, value_length, kind = (int.from_bytes(info[offset + i:offset + i + 2], "little") for i in (0, 2, 4))
        stop = offset + length
        key_end = offset + 6
        while key_end + 2 <= stop and info[key_end:key_end + 2] != b"\0\0":
            key_end += 2
        if length < 6 or stop > end or key_end + 2 > stop:
            die(f"{shown}: its version resource has a block that does not parse")
        key = info[offset + 6:key_end].decode("utf-16-le", errors="replace")
        value_start = (key_end + 2 + 3) & ~3
        value_end = min(stop, value_start + (2 * value_length if kind == 1 else value_length))
        children, child = [], (value_end + 3) & ~3
        while child < stop:
            children.append(block(child, stop, depth + 1))
            child = (children[-1][3] + 3) & ~3
        return key, info[value_start:value_end], children, stop

    key, value, children, _ = block(0, len(info))
    if key != "VS_VERSION_INFO" or len(value) != 52 or value[:4] != bytes.fromhex("bd04effe"):
        die(f"{shown}: its version resource is not a VS_VERSIONINFO")
    words = [int.from_bytes(value[i:i + 4], "little") for i in range(0, 52, 4)]
    pe.file_version = (words[2] >> 16, words[2] & 0xFFFF, words[3] >> 16, words[3] & 0xFFFF)
    pe.product_version = (words[4] >> 16, words[4] & 0xFFFF, words[5] >> 16, words[5] & 0xFFFF)
    pe.file_type = words[9]
    for key, _, tables, _ in children:
        if key != "StringFileInfo":
            continue
        for table, _, strings, _ in tables:
            for name, text, _, _ in strings:
                if (table, name) in pe.strings:
                    die(f"{shown}: its version resource has {name[:100]} twice")
                pe.strings[(table, name)] = text.decode("utf-16-le", errors="replace").rstrip("\0")


def _msiinfo(data, shown, *arguments):
    """msiinfo ARGUMENTS... on a copy of the MSI DATA: its output, as text."""
    with tempfile.NamedTemporaryFile(suffix=".msi") as copy:
        copy.write(data)
        copy.flush()
        try:
            run = subprocess.run(["msiinfo", arguments[0], copy.name, *arguments[1:]], capture_output=True,
                                 timeout=60)
        except subprocess.TimeoutExpired:
            die(f"{shown}: msiinfo {arguments[0]} did not read it within a minute")
    if run.returncode != 0:
        die(f"{shown} is not an MSI msitools reads: {run.stderr.decode(errors='replace').strip()[:200]}")
    return run.stdout.decode("utf-8", errors="replace")


def read_msi(path, shown, tables=("Property",)):
    """The MSI PATH as msitools reads it: {"Property": {property: value},
    each property once; TABLE: [row, ...] for each other of TABLES, each row
    its columns; "streams": its streams' names; "summary": {field: value} of
    its summary information}, or a refusal naming SHOWN."""
    with open_regular(path, shown) as file:
        data = file.read(LARGEST + 1)
    if len(data) > LARGEST:
        die(f"{shown} is larger than a release's files ({LARGEST >> 20} MiB)")
    if not data.startswith(bytes.fromhex("d0cf11e0a1b11ae1")):
        die(f"{shown} is not an MSI: not a compound file")
    read = {}
    for table in tables:
        # The table's column names, their types and its name, then a row a line.
        lines = _msiinfo(data, shown, "export", table).split("\r\n")
        if (len(lines) < 4 or lines[2].split("\t")[0] != table or lines[-1] != ""
                or table == "Property" and lines[:3] != ["Property\tValue", "s72\tl0", "Property\tProperty"]):
            die(f"{shown}: its {table} table is not of an MSI's columns")
        columns = len(lines[0].split("\t"))
        rows = [line.split("\t") for line in lines[3:-1]]
        if any(len(row) != columns for row in rows):
            die(f"{shown}: its {table} table has a row that does not parse")
        read[table] = rows
    if "Property" in read:
        properties = {}
        for name, value in read["Property"]:
            if name in properties:
                die(f"{shown}: its Property table has a row that does not parse: {name[:100]!r}")
            properties[name] = value
        read["Property"] = properties
    read["streams"] = _msiinfo(data, shown, "streams").split("\n")[:-1]
    read["summary"] = dict(line.partition(": ")[::2] for line in _msiinfo(data, shown, "suminfo").split("\n") if line)
    return read
