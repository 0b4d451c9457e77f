#!/usr/bin/python3
"""What a release's CycloneDX SBOM says is linked into its programs, for
tools/outdated:

  tools/outdated.py SBOM

prints "name package arch version" a line, in order, once for each, for
every library component whose bom-ref is deb:PACKAGE:ARCH@VERSION with a
Debian package name, architecture and version; the DLLs of Windows itself
(windows:NAME.dll) are left out. SBOM must be a regular file
of JSON; a library it cannot use (another bom-ref, a name with spaces or
quotes) is named, as are more libraries or architectures than a release's
SBOM ever names, and it exits 2, as tools/outdated does when it cannot tell.
"""
import json
import os
import re
import stat
import sys

NAME = r"[a-z0-9][a-z0-9+.-]*[a-z0-9+]"
ARCH = r"[a-z0-9][a-z0-9-]*"
VERSION = r"(?:[0-9]+:)?[0-9][A-Za-z0-9.+~-]*(?:-[A-Za-z0-9.+~]+)?"
REF = re.compile(rf"deb:({NAME}):({ARCH})@({VERSION})")
# A DLL of Windows itself (KERNEL32.dll, msvcrt.dll), which greet.exe loads
# from the system and Debian does not ship: nothing to ask the archive.
SYSTEM_DLL = re.compile(r"windows:[A-Za-z0-9_-]+\.dll")
LARGEST = 64 << 20
# The most libraries, and architectures, a release's SBOM names: a handful of
# each. More would have tools/outdated ask the archive for thousands of
# indexes and packages, one at a time.
MOST_LIBRARIES = 200
MOST_ARCHES = 20
COMPONENT = re.compile(r"[A-Za-z0-9][A-Za-z0-9+._-]*")


def cannot(message):
    print(f"tools/outdated: cannot tell: {message}", file=sys.stderr)
    sys.exit(2)


def main(path):
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NONBLOCK | os.O_NOCTTY)
    except OSError as error:
        cannot(f"cannot read {path}: {error.strerror}")
    if not stat.S_ISREG(os.fstat(fd).st_mode):
        cannot(f"{path} is not a regular file")
    # No more is read than an SBOM of a release ever is.
    with os.fdopen(fd, "rb") as file:
        data = file.read(LARGEST + 1)
    if len(data) > LARGEST:
        cannot(f"{path} is larger than a release's SBOM ever is ({LARGEST >> 20} MiB)")
    try:
        sbom = json.loads(data)
    except (ValueError, UnicodeDecodeError, RecursionError) as error:
        cannot(f"{path} is not JSON: {error}")
    components = sbom.get("components") if isinstance(sbom, dict) else None
    if not isinstance(components, list):
        cannot(f"{path} is not an SBOM of a release: no components")
    linked = set()
    for component in components:
        if not isinstance(component, dict) or component.get("type") != "library":
            continue
        name, ref = component.get("name"), component.get("bom-ref")
        if isinstance(ref, str) and SYSTEM_DLL.fullmatch(ref) and ref == f"windows:{name}":
            continue
        match = REF.fullmatch(ref) if isinstance(ref, str) else None
        if not isinstance(name, str) or not COMPONENT.fullmatch(name) or not match:
            cannot(f"{path}: the library {json.dumps(name)[:100]} ({json.dumps(ref)[:100]}) is not a Debian"
                   " package's (a bom-ref deb:PACKAGE:ARCH@VERSION)")
        linked.add((name, *match.groups()))
        if len(linked) > MOST_LIBRARIES:
            cannot(f"{path} names more than {MOST_LIBRARIES} libraries: more than a release's SBOM ever does")
        if len({entry[2] for entry in linked}) > MOST_ARCHES:
            cannot(f"{path} names more than {MOST_ARCHES} architectures: more than a release's SBOM ever does")
    for entry in sorted(linked):
        print(" ".join(entry))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print("usage: tools/outdated.py SBOM", file=sys.stderr)
        sys.exit(2)
    main(sys.argv[1])
