"""Packages read as their installers read them, for whatever signs or
publishes them (tools/publish-apt.py):

  read_deb(path, shown)
      the .deb PATH (SHOWN names it in messages) read whole, as dpkg reads
      it, and refused unless it is in the form dpkg-deb and CPack write:
      returns a Deb, what it holds; any other form is refused, naming it.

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
import sys
import tempfile
from dataclasses import dataclass, field

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from publish import LARGEST, die, open_regular  # noqa: E402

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
