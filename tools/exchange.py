"""What tools/release on the host takes from the box a release is made in:
bytes alone, by names the host chooses, never following what the box made.

  python3 tools/exchange.py read DIR NAME MAX     DIR/NAME's bytes on standard output, when
                                                  it is a regular file of at most MAX bytes;
                                                  exit 3 when there is no NAME yet
  python3 tools/exchange.py form KIND NAME FILE   FILE is of the form that KIND signs for
                                                  NAME: a PE or an MSI (authenticode), an RPM
                                                  (rpm), SHA256SUMS, the source tarball or a
                                                  pacman package (openpgp)
  python3 tools/exchange.py untar TAR DEST [LOGS] TAR's folders and regular files under DEST
                                                  (which must not exist), each name checked
                                                  (printable ASCII, no leading -); anything
                                                  else in TAR (a sparse file) is refused; of the
                                                  folder LOGS in TAR, only its NAME.log files,
                                                  as text (see below)
  python3 tools/exchange.py text [MARK]           standard input as text on standard output,
                                                  line by line, every control character
                                                  (but tab) escaped, each line after MARK
                                                  (printable ASCII): what the box prints

Each says what is wrong on standard error and exits 1.
"""
import os
import re
import stat
import sys
import tarfile

NAME = re.compile(r"^[A-Za-z0-9_+-][A-Za-z0-9._+-]*$")
# A part of a path in the release's tar stream: printable ASCII, not
# starting with - (an option to whatever is handed it), not . or ..
PART = re.compile(r"^[A-Za-z0-9_+.,=@%~][A-Za-z0-9_+.,=@%~-]*$")
# What the tar stream may unpack to, at most: the size it is read at.
UNPACKED = 4 << 30
# What a terminal takes as other than a character to show: C0 and C1
# controls, and the format characters (bidi overrides, zero widths), which
# the box's text shows as \xNN, \uNNNN escapes instead.
CONTROL = re.compile("[\x00-\x08\x0a-\x1f\x7f-\x9f\xad\u0600-\u0605\u061c\u06dd\u070f\u0890\u0891"
                     "\u08e2\u180e\u200b-\u200f\u2028-\u202e\u2060-\u2064\u2066-\u206f\ufeff\ufff9-\ufffb"
                     "\U000110bd\U000110cd\U00013430-\U0001343f\U0001bca0-\U0001bca3\U0001d173-\U0001d17a"
                     "\U000e0001\U000e0020-\U000e007f]")
# A line longer than this is shown as lines of at most this many bytes.
LINE = 1 << 16
# A marked line is shown as lines of at most this many characters (each at
# most four bytes), its mark before each.
PIECE = 1000


def fail(message):
    print(message, file=sys.stderr)
    sys.exit(1)


def read(folder, name, limit):
    if not NAME.match(name):
        fail(f"not a name: {name!r}")
    directory = os.open(folder, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW)
    try:
        fd = os.open(name, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_NOCTTY, dir_fd=directory)
    except FileNotFoundError:
        sys.exit(3)
    except OSError as error:
        fail(f"{name}: {error.strerror} (a link, or not a file)")
    info = os.fstat(fd)
    if not stat.S_ISREG(info.st_mode):
        fail(f"{name} is not a regular file")
    if info.st_size > limit:
        fail(f"{name} is larger than {limit} bytes")
    out = sys.stdout.buffer
    left = limit
    while True:
        chunk = os.read(fd, 1 << 20)
        if not chunk:
            break
        left -= len(chunk)
        if left < 0:
            fail(f"{name} is larger than {limit} bytes")
        out.write(chunk)
    out.flush()


def form(kind, name, path):
    with open(path, "rb") as f:
        head = f.read(4096)
    if kind == "authenticode" and name.endswith(".exe"):
        if head[:2] != b"MZ" or len(head) < 64:
            fail(f"{name} is not a PE file")
        at = int.from_bytes(head[60:64], "little")
        with open(path, "rb") as f:
            f.seek(at)
            if f.read(4) != b"PE\0\0":
                fail(f"{name} is not a PE file")
    elif kind == "authenticode" and name.endswith(".msi"):
        if head[:8] != bytes.fromhex("d0cf11e0a1b11ae1"):
            fail(f"{name} is not an MSI (compound file)")
    elif kind == "rpm":
        if head[:4] != bytes.fromhex("edabeedb"):
            fail(f"{name} is not an RPM")
    elif kind == "openpgp" and name == "SHA256SUMS":
        # (tools/publish.py's reader, imported here alone: the other forms,
        # and the exchange's polling, need none of what it loads.)
        sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
        from publish import NotSums, read_sums
        with open(path, "rb") as f:
            data = f.read((1 << 20) + 1)
        if len(data) > 1 << 20:
            fail("SHA256SUMS is larger than a release's (1 MiB)")
        try:
            if not read_sums(data):
                fail("SHA256SUMS is not lines of checksums")
        except NotSums as error:
            fail(f"SHA256SUMS: {error}")
    elif kind == "openpgp" and name.endswith(".pkg.tar.zst"):
        if head[:4] != bytes.fromhex("28b52ffd"):
            fail(f"{name} is not a zstd-compressed pacman package")
    elif kind == "openpgp" and name.endswith(".tar.gz"):
        top = name[: -len(".tar.gz")]
        try:
            with tarfile.open(path, "r:gz") as tar:
                for member in tar:
                    if member.name != top and not member.name.startswith(top + "/"):
                        fail(f"{name} holds {member.name!r}, outside {top}/")
        except (tarfile.TarError, OSError, EOFError) as error:
            fail(f"{name} is not a gzipped tarball: {error}")
    else:
        fail(f"no {kind} signature for {name}")


def escaped(line):
    """LINE (bytes, its newline taken off) as text a terminal shows as it is."""
    text = line.decode("utf-8", "backslashreplace")
    return CONTROL.sub(lambda m: f"\\x{ord(m[0]):02x}" if ord(m[0]) < 0x100 else
                       f"\\u{ord(m[0]):04x}" if ord(m[0]) < 0x10000 else f"\\U{ord(m[0]):08x}", text)


def text(source, out, limit=None, mark=b""):
    """SOURCE's lines, escaped, each after MARK, to OUT, each as soon as it is
    whole; how many bytes that wrote, refused beyond LIMIT (escaping writes
    up to four bytes for one)."""
    written = 0
    while line := source.readline(LINE):
        line = escaped(line.removesuffix(b"\n"))
        # Marked, in pieces that each leave in one write of a pipe (at most
        # 4096 bytes), so that the box's standard output and error, shown
        # into one pipe, never split each other's line with an unmarked part.
        for piece in [line[at:at + PIECE] for at in range(0, len(line), PIECE)] or [""] if mark else [line]:
            shown = mark + piece.encode() + b"\n"
            written += len(shown)
            if limit is not None and written > limit:
                fail(f"refused: the stream unpacks, its logs escaped, to more than {UNPACKED} bytes")
            out.write(shown)
            out.flush()
    return written


def create(path, shown):
    """A file made anew at PATH, for writing; a name the stream gives twice is refused."""
    try:
        return os.fdopen(os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o644), "wb")
    except FileExistsError:
        fail(f"refused: {shown!r} comes twice in the stream, or names what is there")


def untar(archive, dest, logs=None):
    os.mkdir(dest, 0o755)
    left = UNPACKED
    with tarfile.open(archive, "r:") as tar:
        for member in tar:
            # A sparse member unpacks to more than the stream holds.
            if member.issparse():
                fail(f"refused: {member.name!r} is a sparse file")
            left -= member.size
            if left < 0:
                fail(f"refused: the stream unpacks to more than {UNPACKED} bytes")
            parts = [part for part in member.name.split("/") if part not in ("", ".")]
            if logs is not None and parts and parts[0] == logs and not member.name.startswith("/"):
                # The box's logs: NAME.log files as text, nothing else.
                if member.isreg() and len(parts) == 2 and NAME.match(parts[1]) and parts[1].endswith(".log"):
                    os.makedirs(os.path.join(dest, logs), 0o755, exist_ok=True)
                    # Counted as what its escaped text writes, not its size.
                    left += member.size
                    with create(os.path.join(dest, logs, parts[1]), member.name) as out, \
                            tar.extractfile(member) as data:
                        left -= text(data, out, left)
                elif not member.isreg() and not member.isdir():
                    fail(f"refused: {member.name!r} is neither a folder nor a regular file")
                continue
            if (not parts or member.name.startswith("/")
                    or not all(PART.match(part) and part != ".." for part in parts)):
                fail(f"refused: a member named {member.name!r}")
            path = os.path.join(dest, *parts)
            parent = os.path.dirname(path)
            if not os.path.isdir(parent) or os.path.islink(parent):
                os.makedirs(parent, 0o755, exist_ok=True)
            if member.isdir():
                if not os.path.isdir(path):
                    os.mkdir(path, 0o755)
            elif member.isreg():
                with create(path, member.name) as out, tar.extractfile(member) as data:
                    while chunk := data.read(1 << 20):
                        out.write(chunk)
            else:
                fail(f"refused: {member.name!r} is neither a folder nor a regular file")


def main():
    match sys.argv[1:]:
        case ["read", folder, name, limit]:
            read(folder, name, int(limit))
        case ["form", kind, name, path]:
            form(kind, name, path)
        case ["untar", archive, dest]:
            untar(archive, dest)
        case ["untar", archive, dest, logs]:
            untar(archive, dest, logs)
        case ["text"]:
            text(sys.stdin.buffer, sys.stdout.buffer)
        case ["text", mark] if re.fullmatch(r"[ -~]*", mark):
            text(sys.stdin.buffer, sys.stdout.buffer, mark=mark.encode())
        case _:
            print(__doc__, file=sys.stderr)
            sys.exit(2)


main()
