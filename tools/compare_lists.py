"""The files that list others (SHA256SUMS, the buildinfo, the SBOMs,
Scoop's and winget's manifests, artifacts.json), for tools/compare-release
(tools/compare.py): they say the same once each hash of a file that is the
same but its signature is read as the other's hash of it (and the hash of
a buildinfo that differs, which is named on its own line), and artifacts.json
once what it says of each file's signature is set aside; a SHA256SUMS
that sha256sum -c fails differs, the same in both or not."""
import json
import os
import re

from compare import cannot, read, sha256
from publish import NotSums, read_sums

try:
    from debian import deb822
except ImportError:
    deb822 = None

NAMES = re.compile(r"(^SHA256SUMS\Z|^artifacts\.json\Z|\.buildinfo\Z|\.spdx\.json\Z|\.cdx\.json\Z|^greet\.json\Z|^winget/.*\.yaml\Z)")
TOOLS = {}
# The package of what python3 lacks that this needs.
MODULES = [] if deb822 else ["python3-debian"]
# Compared after what they list, in this order: the manifests, the
# buildinfo (which lists the manifests too), the SBOMs that list it, and
# SHA256SUMS over all; artifacts.json, which lists no hash, with the files.
ORDER = [re.compile(pattern) for pattern in (r"^greet\.json\Z|\.yaml\Z", r"\.buildinfo\Z", r"\.spdx\.json\Z|\.cdx\.json\Z",
                                             r"^SHA256SUMS\Z")]


def rank(name):
    """Where NAME is compared: 0 for what lists nothing, after the others for a list."""
    for place, pattern in enumerate(ORDER):
        if pattern.search(name):
            return place + 1
    return 0


def parse_sums(data):
    """SHA256SUMS's {file: hash} from its bytes DATA, or None where it is not
    in the form sha256sum writes (tools/publish.py's read_sums: a line is not
    sha256sum's, or a file is listed twice)."""
    try:
        return dict(read_sums(data))
    except NotSums:
        return None


def verify_sums(listed, folder):
    """Why FOLDER fails what sha256sum -c checks of LISTED, or None: every
    file listed is there, with that hash."""
    for file, digest in listed.items():
        if not os.path.lexists(os.path.join(folder, file)):
            return f"it lists {file}, which is not in {folder}"
        if sha256(os.path.join(folder, file)) != digest:
            return f"its hash of {file} is not {file}'s, in {folder}"
    return None


def identical(ledger, name, a):
    """The same SHA256SUMS in both is still checked against each folder's files."""
    if name != "SHA256SUMS":
        return None
    listed = parse_sums(read(a))
    if listed is None:
        return "a line is not sha256sum's, or a file is listed twice"
    return verify_sums(listed, ledger.published) or verify_sums(listed, ledger.rebuilt)


def compare(ledger, name, a, b):
    try:
        ta, tb = read(a).decode("utf-8"), read(b).decode("utf-8")
    except UnicodeDecodeError:
        return "differs", "it is not text"
    if name.endswith(".buildinfo"):
        return buildinfo(ledger, name, ta, tb, a, b)
    if name.endswith(".json"):
        try:
            ja, jb = json.loads(ledger.quoted(ta)), json.loads(tb)
        except (ValueError, RecursionError):
            return "differs", "it is not JSON"
        # The SBOMs' names for themselves are made from every file's hash;
        # artifacts.json says which signature each file has.
        for j in (ja, jb):
            if name == "artifacts.json":
                for entry in j.get("files", []) if isinstance(j, dict) and isinstance(j.get("files"), list) else []:
                    if isinstance(entry, dict):
                        entry.pop("signature", None)
            elif isinstance(j, dict):
                j.pop("documentNamespace", None)
                j.pop("serialNumber", None)
        same = ja == jb
    elif name == "SHA256SUMS":
        return sums(ledger, ta.encode("utf-8"), tb.encode("utf-8"))
    else:
        same = ledger.quoted(ta) == tb
    if not same:
        return "differs", "it says other things than the rebuild's"
    ledger.equivalent(name, a, b)
    return "says the same", ""


def sums(ledger, ta, tb):
    sa, sb = parse_sums(ta), parse_sums(tb)
    if sa is None or sb is None:
        return "differs", "a line is not sha256sum's, or a file is listed twice"
    if set(sa) != set(sb):
        return "differs", f"it lists other files: {' '.join(sorted(set(sa) ^ set(sb)))}"
    for listed, folder in ((sa, ledger.published), (sb, ledger.rebuilt)):
        why = verify_sums(listed, folder)
        if why:
            return "differs", why
    known = {**ledger.same_as, **ledger.differing}
    other = [file for file in sa if known.get(sa[file], sa[file]) != sb[file]]
    if other:
        return "differs", f"it lists other hashes of {' '.join(sorted(other))}"
    return "says the same", ""


def buildinfo(ledger, name, ta, tb, a, b):
    if deb822 is None:
        cannot("no python3-debian, to read the buildinfo")
    fa, fb = deb822.Deb822(ta), deb822.Deb822(tb)
    why = []
    for field in sorted(set(fa) | set(fb)):
        if field in ("Checksums-Sha256", "Installed-Build-Depends"):
            continue
        if fa.get(field) != fb.get(field):
            why.append(f"{field} {fa.get(field)!r} in the release, {fb.get(field)!r} in the rebuild")

    def checksums(fields, quote):
        lines = {}
        for line in fields.get("Checksums-Sha256", "").strip().splitlines():
            digest, size, file = line.split()
            if quote and digest in ledger.same_as:
                digest, size = ledger.same_as[digest], str(ledger.sizes.get(file, size))
            lines[file] = (digest, size)
        return lines
    ca, cb = checksums(fa, True), checksums(fb, False)
    other = sorted(file for file in set(ca) | set(cb) if ca.get(file) != cb.get(file))
    if other:
        why.append(f"the checksums of {' '.join(other)}")

    def packages(fields):
        return {item.strip().split(" ", 1)[0]: item.strip()
                for item in fields.get("Installed-Build-Depends", "").split(",") if item.strip()}
    pa, pb = packages(fa), packages(fb)
    moved = [f"{pa.get(p, p + ' (none)')} in the release, {pb.get(p, p + ' (none)')} in the rebuild"
             for p in sorted(set(pa) | set(pb)) if pa.get(p) != pb.get(p)]
    if moved:
        why.append("the packages " + "; ".join(moved))
    if why:
        ledger.differing[sha256(a)] = sha256(b)
        return "differs", "; ".join(why)
    ledger.equivalent(name, a, b)
    return "says the same", ""
