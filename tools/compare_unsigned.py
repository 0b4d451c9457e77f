"""The files that carry no signature of their own, for tools/compare-release
(tools/compare.py): the tarballs (the static builds and the source), the
.debs, and the pacman packages (whose signature is the .sig beside each,
set aside): only the same bytes are the same."""
import re

NAMES = re.compile(r"(\.tar\.gz|\.deb|\.pkg\.tar\.zst)\Z")
TOOLS = {}


def compare(ledger, name, a, b):
    return "differs", "other bytes"
