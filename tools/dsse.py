"""A DSSE envelope of an in-toto statement of SLSA provenance v1, as
tools/provenance.py and tools/attest.py write them, read from a file that
may be anyone's (tools/verify, tools/publish.py):

  read(path, largest, most_signatures, most_subjects)
      (the statement, DSSE's pre-authentication encoding of its payload, the
      signatures' bytes, and the file's bytes: those read and checked, for
      whoever keeps the file), the signatures not checked: PATH a regular
      file of at most LARGEST bytes, one line, strict JSON (no key twice, no NaN)
      with exactly the envelope's fields, its payload an in-toto Statement v1
      of SLSA provenance v1, base64 strict, 1 to MOST_SIGNATURES signatures,
      1 to MOST_SUBJECTS subjects, each with a name and a SHA-256.
  rebuild(statement)
      the externalParameters of STATEMENT, refused unless it is a rebuild's
      (tools/attest.py): its predicate's buildDefinition's buildType exactly
      REBUILD_TYPE, each level an object, its version a string and its sums
      a SHA256SUMS's descriptor with a SHA-256.
  read_file(path, largest, shown)
      PATH's bytes: a regular file, never a link, of at most LARGEST bytes.

Each raises Refused, naming the file and what is wrong (rebuild: what is
wrong, for its caller to name the file).
"""
import base64
import binascii
import json
import os
import re
import stat

PAYLOAD_TYPE = "application/vnd.in-toto+json"
STATEMENT_TYPE = "https://in-toto.io/Statement/v1"
PREDICATE_TYPE = "https://slsa.dev/provenance/v1"
# The buildType of a rebuild (RELEASING.md): the project's homepage, as
# CMakeLists.txt beside tools/ states it (tools/project.sh's
# project_homepage), and /provenance/rebuild/v1.
with open(os.path.join(os.path.dirname(os.path.realpath(__file__)), "..", "CMakeLists.txt")) as _file:
    HOMEPAGE = re.search(r'^ *HOMEPAGE_URL "(.*)"$', _file.read(), re.M)[1]
REBUILD_TYPE = f"{HOMEPAGE}/provenance/rebuild/v1"


class Refused(Exception):
    pass


def read_file(path, largest, shown=None):
    shown = shown or path
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_NOCTTY)
    except OSError as error:
        raise Refused(f"{shown}: {error.strerror}")
    if not stat.S_ISREG(os.fstat(fd).st_mode):
        os.close(fd)
        raise Refused(f"{shown} is not a regular file")
    with os.fdopen(fd, "rb") as file:
        data = file.read(largest + 1)
    if len(data) > largest:
        raise Refused(f"{shown} is larger than {largest >> 10} KiB")
    return data


def strict_json(data, shown):
    def pairs(items):
        found = {}
        for key, value in items:
            if key in found:
                raise Refused(f"{shown}: the key {key[:100]!r} twice")
            found[key] = value
        return found

    def constant(name):
        raise Refused(f"{shown}: {name} is not JSON")
    try:
        return json.loads(data.decode("utf-8"), object_pairs_hook=pairs, parse_constant=constant)
    except (UnicodeDecodeError, ValueError, RecursionError) as error:
        raise Refused(f"{shown}: not JSON: {str(error)[:200]}")


def field(value, key, kind, shown):
    if not isinstance(value, dict) or not isinstance(value.get(key), kind):
        raise Refused(f"{shown}: no {key} of the right type")
    return value[key]


def read(path, largest, most_signatures, most_subjects):
    data = read_file(path, largest)
    if data.count(b"\n") > 1 or (b"\n" in data and not data.endswith(b"\n")):
        raise Refused(f"{path} is not one line")
    envelope = strict_json(data, path)
    if not isinstance(envelope, dict) or set(envelope) != {"payloadType", "payload", "signatures"}:
        raise Refused(f"{path} is not a DSSE envelope (payloadType, payload, signatures)")
    if envelope["payloadType"] != PAYLOAD_TYPE:
        raise Refused(f"{path}: its payload is not an in-toto statement")
    signatures = field(envelope, "signatures", list, path)
    if not 1 <= len(signatures) <= most_signatures:
        raise Refused(f"{path} has {len(signatures)} signatures (1 to {most_signatures})")
    try:
        payload = base64.b64decode(field(envelope, "payload", str, path), validate=True)
        signed = [base64.b64decode(field(entry, "sig", str, path), validate=True) for entry in signatures]
    except binascii.Error:
        raise Refused(f"{path}: its payload or a signature is not base64")
    kind = PAYLOAD_TYPE.encode()
    pae = b"DSSEv1 %d %s %d %s" % (len(kind), kind, len(payload), payload)
    statement = strict_json(payload, f"{path}'s payload")
    if field(statement, "_type", str, path) != STATEMENT_TYPE or \
            field(statement, "predicateType", str, path) != PREDICATE_TYPE:
        raise Refused(f"{path}: not an in-toto Statement v1 of SLSA provenance v1")
    subjects = field(statement, "subject", list, path)
    if not 1 <= len(subjects) <= most_subjects:
        raise Refused(f"{path} has {len(subjects)} subjects (1 to {most_subjects})")
    for subject in subjects:
        field(subject, "name", str, path)
        if not isinstance(field(subject, "digest", dict, path).get("sha256"), str):
            raise Refused(f"{path}: a subject without a SHA-256")
    return statement, pae, signed, data


def rebuild(statement):
    definition = statement.get("predicate")
    definition = definition.get("buildDefinition") if isinstance(definition, dict) else None
    build_type = definition.get("buildType") if isinstance(definition, dict) else None
    if build_type != REBUILD_TYPE:
        shown = repr(build_type)[:200] if isinstance(build_type, str) else "none"
        raise Refused(f"not the attestation of a rebuild (buildType {shown}, not {REBUILD_TYPE})")
    parameters = definition.get("externalParameters")
    sums = parameters.get("sums") if isinstance(parameters, dict) else None
    digest = sums.get("digest") if isinstance(sums, dict) else None
    if not isinstance(parameters.get("version") if isinstance(parameters, dict) else None, str) or \
            not isinstance(sums, dict) or sums.get("name") != "SHA256SUMS" or \
            not isinstance(digest, dict) or not isinstance(digest.get("sha256"), str):
        raise Refused("a rebuild's attestation without its version and SHA256SUMS's SHA-256 (externalParameters)")
    return parameters
