"""RPMs, for tools/compare-release (tools/compare.py): the same but their
signatures when their headers and payloads are (rpm's SHA256HEADER and
PAYLOADDIGEST; rpmsign adds its signature beside them), each as its
digests say (rpm -K)."""
import re

from compare import bounded, run

NAMES = re.compile(r"\.rpm\Z")
TOOLS = {"rpm": "rpm"}


def digests(path):
    return run("rpm", "-qp", "--nosignature", "--qf", "%{SHA256HEADER} %{PAYLOADDIGEST}", path)


def compare(ledger, name, a, b):
    # Each payload and header as their digests say (rpm -K): the
    # digests compared below say nothing of bytes that do not match them.
    for path in (a, b):
        status, said, _ = bounded("rpm", "-K", "--nosignature", "--", path)
        if status != 0:
            return "differs", f"{path} is not what its digests say (rpm -K: {said.strip()[:200]})"
    if digests(a) == digests(b):
        ledger.equivalent(name, a, b)
        return "same but its signature", "its header and payload are the rebuild's"
    return "differs", "another header or payload (rpm's SHA256HEADER, PAYLOADDIGEST)"
