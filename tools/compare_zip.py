"""The Windows zip, for tools/compare-release (tools/compare.py): the same
but its signature when greet.exe is the other's once its Authenticode
signature is taken off (osslsigncode remove-signature) and its other members
are the same; one with an entry its central directory does not list differs."""
import io
import os
import re
import struct
import zipfile

from compare import LARGEST, cannot, read

NAMES = re.compile(r"\.zip\Z")
TOOLS = {"osslsigncode": "osslsigncode"}


def entries(path):
    """Why the zip PATH is not one whose every local entry its central
    directory lists, in order and back to back with nothing between, or
    None: a streaming reader (and some unzips) take entries the central
    directory does not name."""
    data = read(path)
    try:
        with zipfile.ZipFile(io.BytesIO(data)) as z:
            infos = sorted(z.infolist(), key=lambda info: info.header_offset)
            start = z.start_dir
    except (zipfile.BadZipFile, OSError, ValueError, EOFError) as error:
        return f"it is not a zip archive: {error}"
    offset = 0
    for info in infos:
        if info.header_offset != offset or data[offset:offset + 4] != b"PK\x03\x04":
            return f"it holds bytes its central directory does not list, before {info.filename[:100]}"
        flags, = struct.unpack("<H", data[offset + 6:offset + 8])
        name_length, extra_length = struct.unpack("<HH", data[offset + 26:offset + 30])
        if data[offset + 30:offset + 30 + name_length].decode("utf-8", "replace") != info.filename:
            return f"its local entry of {info.filename[:100]} names another file"
        offset += 30 + name_length + extra_length + info.compress_size
        if flags & 8:
            offset += 16 if data[offset:offset + 4] == b"PK\x07\x08" else 12
    if offset != start:
        return "it holds bytes its central directory does not list, after its last entry"
    return None


def compare(ledger, name, a, b):
    folders = []
    for path in (a, b):
        why = entries(path)
        if why:
            return "differs", f"{path}: {why}"
    for side, path in enumerate((a, b)):
        folder = os.path.join(ledger.work, f"{name}.{side}")
        # Read from the bytes that were checked, and unpacked only when
        # what it unpacks to is as bounded as a release's file.
        with zipfile.ZipFile(io.BytesIO(read(path))) as z:
            if sum(info.file_size for info in z.infolist()) > LARGEST:
                cannot(f"{path} unpacks to more than a release's files ({LARGEST >> 20} MiB)")
            z.extractall(folder)
            infos = [(i.filename, i.date_time, i.external_attr, i.compress_type, i.create_system)
                     for i in z.infolist()]
        folders.append((folder, infos))
    if folders[0][1] != folders[1][1]:
        return "differs", "other members, or members with other times, modes or order"
    for member, *_ in folders[0][1]:
        pa, pb = (os.path.join(folder, member) for folder, _ in folders)
        if os.path.isdir(pa) or read(pa) == read(pb):
            continue
        if not (member.lower().endswith(".exe") and ledger.same_exe(pa, pb)):
            return "differs", f"its {member} differs"
    ledger.equivalent(name, a, b)
    return "same but its signature", "the same members, greet.exe the rebuild's once its signature is off"
