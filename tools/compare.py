"""What tools/compare-release's comparisons share: bounded reads of a
release's files, bounded runs of the tools that read them, and the ledger
of the hashes they found the same but their signatures.

A comparison of a kind of file is a module of its own (tools/compare_*.py)
with:

  NAMES        a pattern of the names of the files it compares
  TOOLS        {tool: Debian package} that it runs
  compare(ledger, name, a, b)
               the verdict, ("same but its signature" or "says the same"
               or "differs", how), on A (PUBLISHED's NAME) and B (REBUILT's),
               which are not the same bytes; ledger.equivalent(...) records
               those that are the same but their signatures

and, where it needs them, MODULES, the Debian packages of the Python
modules it lacks, and identical(ledger, name, a): why the file, the same in
both, still differs, or None. cannot(why) is the "cannot tell" of every one.
"""
import hashlib
import os
import selectors
import stat
import subprocess
import sys
import time


def cannot(why):
    print(f"tools/compare-release: cannot tell: {why}", file=sys.stderr)
    sys.exit(2)


# The largest a release's file may be (tools/publish.py's bound): nothing
# larger is read.
LARGEST = 64 << 20


def read(path):
    """PATH's bytes: a regular file of at most LARGEST bytes (a FIFO would
    never end, a device or a sparse file would fill memory), or cannot tell."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_NOCTTY)
    except OSError as error:
        cannot(f"{path}: {error.strerror}: not a regular file of the release")
    with os.fdopen(fd, "rb") as f:
        if not stat.S_ISREG(os.fstat(fd).st_mode):
            cannot(f"{path} is not a regular file")
        data = f.read(LARGEST + 1)
    if len(data) > LARGEST:
        cannot(f"{path} is larger than a release's files ({LARGEST >> 20} MiB)")
    return data


def sha256(path):
    return hashlib.sha256(read(path)).hexdigest()


def files_of(top):
    found = set()
    for folder, _, names in os.walk(top):
        for name in names:
            found.add(os.path.relpath(os.path.join(folder, name), top))
    return found


# The most of a tool's messages kept, and the longest a tool may take.
MESSAGES = 64 << 10
TIMEOUT = 300


def bounded(*args):
    """ARGS run: (its status, what it wrote, its messages), as text. No more
    is read of what it writes than a release's file, nor kept of its
    messages than MESSAGES, nor waited for than TIMEOUT seconds: a tool that
    writes more (a file of the release made to) or takes longer, cannot tell."""
    shown = " ".join(args[:2])
    with subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE) as tool:
        out, messages = bytearray(), bytearray()
        deadline = time.monotonic() + TIMEOUT
        with selectors.DefaultSelector() as waiting:
            waiting.register(tool.stdout, selectors.EVENT_READ, out)
            waiting.register(tool.stderr, selectors.EVENT_READ, messages)
            while waiting.get_map():
                left = deadline - time.monotonic()
                if left <= 0:
                    tool.kill()
                    cannot(f"{shown} took longer than {TIMEOUT} s")
                for key, _ in waiting.select(left):
                    chunk = os.read(key.fd, 1 << 16)
                    if not chunk:
                        waiting.unregister(key.fileobj)
                    key.data.extend(chunk)
                    del messages[MESSAGES:]
                    if len(out) > LARGEST:
                        tool.kill()
                        cannot(f"{shown} wrote more than a release's files are ({LARGEST >> 20} MiB)")
        status = tool.wait()
    return status, out.decode("utf-8", "replace"), messages.decode("utf-8", "replace")


def run(*args):
    """What ARGS wrote, bounded; a tool that fails is cannot tell, with its message."""
    status, out, messages = bounded(*args)
    if status != 0:
        cannot(f"{' '.join(args)[:200]}: {messages.strip()[:300]}")
    return out


def unsigned_exe(path, work):
    """The bytes of the exe PATH with its Authenticode signature taken off (as it is, if it has none)."""
    out = os.path.join(work, "unsigned-" + hashlib.sha256(path.encode()).hexdigest())
    status, _, _ = bounded("osslsigncode", "remove-signature", "-in", path, "-out", out)
    return read(out if status == 0 and os.path.exists(out) else path)


class Ledger:
    """The two releases, a work folder, and what the comparisons found."""

    def __init__(self, published, rebuilt, work):
        self.published, self.rebuilt, self.work = published, rebuilt, work
        # The SHA-256 of each file that is the same but its signature, in
        # PUBLISHED, and in REBUILT: hashes that lists may quote.
        self.same_as = {}
        self.sizes = {}
        # The same for a buildinfo that differs, named on its own line, so
        # that what lists it is judged on the rest.
        self.differing = {}

    def equivalent(self, name, a, b):
        """Records that A (PUBLISHED's NAME) and B (REBUILT's) are the same but their signatures."""
        self.same_as[sha256(a)] = sha256(b)
        self.sizes[name] = os.path.getsize(b)

    def same_exe(self, a, b):
        """Whether the exes A and B are the same but their signatures, recording their hashes."""
        if unsigned_exe(a, self.work) != unsigned_exe(b, self.work):
            return False
        self.same_as[sha256(a)] = sha256(b)
        return True

    def quoted(self, text):
        """TEXT with each PUBLISHED hash of a file that is the same but its signature read as REBUILT's."""
        for mine, theirs in {**self.same_as, **self.differing}.items():
            text = text.replace(mine, theirs).replace(mine.upper(), theirs.upper())
        return text
