#!/usr/bin/env python3
"""A release's artifacts.json: what each file SHA256SUMS lists is.

  python3 tools/artifacts.py make VERSION <LIST
      artifacts.json on standard output, from LIST, tools/artifact-formats.sh's
      artifact_list: a line for each file, its name, format, architecture,
      program (empty for none) and signature, separated by tabs. The same
      list gives the same bytes, as tools/build-release writes them (with jq,
      in the box, which has no Python).

  python3 tools/artifacts.py check DIST VERSION [SIGNATURE]
      DIST/artifacts.json, untrusted, is a release's: read bounded (1 MiB),
      strict JSON of exactly its keys, each name one a file of greet
      VERSION's release may have (tools/publish.py's RELEASE_FILES), listed
      once, in name order, each format and signature one of the fixed lists,
      and its names exactly those of DIST/SHA256SUMS, which lists
      artifacts.json with its SHA-256. Prints each file's line, "NAME FORMAT
      ARCHITECTURE PROGRAM SIGNATURE" ("-" for no program); given SIGNATURE,
      only the names of the files that have it.

Each refusal names the file and what is wrong, and exits 1.
"""
import hashlib
import json
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
# (What tools/publish.py's refusals are headed with.)
os.environ["GREET_TOOL"] = "tools/artifacts.py"
from publish import NotSums, open_regular, read_sums, release_names  # noqa: E402

NAME = "artifacts.json"
LARGEST = 1 << 20
FORMATS = {"tarball", "deb", "rpm", "pacman", "zip", "msi", "source", "buildinfo", "spdx", "cyclonedx",
           "artifacts", "scoop", "winget", "aur", "provenance-key"}
SIGNATURES = {"none", "rpm", "pacman", "authenticode", "openpgp"}
KEYS = {"architecture", "format", "name", "program", "signature"}
WORD = re.compile(r"[a-z0-9_-]{1,32}")


def refuse(message):
    print(f"tools/artifacts.py: {message}", file=sys.stderr)
    sys.exit(1)


def dump(document):
    return json.dumps(document, indent=2, sort_keys=True) + "\n"


def make(version):
    files = []
    for line in sys.stdin.read().split("\n")[:-1]:
        name, kind, architecture, program, signature = line.split("\t")
        files.append({"architecture": architecture, "format": kind, "name": name,
                      "program": program or None, "signature": signature})
    sys.stdout.write(dump({"files": files, "version": version}))


def read_bounded(path):
    """PATH's bytes, when it is a regular file (not a link, never waited on) of at most LARGEST."""
    with open_regular(path, path) as handle:
        data = handle.read(LARGEST + 1)
    if len(data) > LARGEST:
        refuse(f"{path} is larger than a release's (1 MiB)")
    return data


def unique_keys(pairs):
    keys = [key for key, _ in pairs]
    if len(set(keys)) != len(keys):
        raise ValueError("a key twice in one object")
    return dict(pairs)


def no_constant(word):
    raise ValueError(f"{word} is not JSON")


def check(dist, version, wanted):
    path = os.path.join(dist, NAME)
    data = read_bounded(path)
    sums = read_bounded(os.path.join(dist, "SHA256SUMS"))
    try:
        listed = dict(read_sums(sums))
    except NotSums as error:
        refuse(f"{dist}/SHA256SUMS: {error}")
    if listed.get(NAME) != hashlib.sha256(data).hexdigest():
        refuse(f"{path} is not the {NAME} that {dist}/SHA256SUMS lists")
    try:
        document = json.loads(data.decode("utf-8"), object_pairs_hook=unique_keys, parse_constant=no_constant)
    except RecursionError:
        refuse(f"{path} is not JSON: nested deeper than a release's")
    except (UnicodeDecodeError, ValueError) as error:
        refuse(f"{path} is not JSON: {str(error)[:100]}")
    if not isinstance(document, dict) or set(document) != {"files", "version"}:
        refuse(f"{path} is not an object of files and version alone")
    if document["version"] != version:
        refuse(f"{path} is not of version {version}")
    if not isinstance(document["files"], list):
        refuse(f"{path}'s files are not a list")
    names = release_names(version)
    seen = []
    for entry in document["files"]:
        if not isinstance(entry, dict) or set(entry) != KEYS:
            refuse(f"{path} has a file that is not an object of {', '.join(sorted(KEYS))} alone")
        name, program = entry["name"], entry["program"]
        if not isinstance(name, str) or not any(pattern.fullmatch(name) for pattern in names):
            refuse(f"{path} lists {str(name)[:100]!r}, which is not a name of a file of greet {version}'s release")
        # (Each field a string before it is looked up: a list or object is not hashable.)
        if not isinstance(entry["format"], str) or entry["format"] not in FORMATS:
            refuse(f"{path} gives {name} a format that is none of a release's: {str(entry['format'])[:40]!r}")
        if not isinstance(entry["signature"], str) or entry["signature"] not in SIGNATURES:
            refuse(f"{path} gives {name} a signature that is none of a release's: "
                   f"{str(entry['signature'])[:40]!r}")
        if not isinstance(entry["architecture"], str) or not WORD.fullmatch(entry["architecture"]):
            refuse(f"{path} gives {name} an architecture that is not a word")
        if program is not None and (not isinstance(program, str) or not WORD.fullmatch(program)):
            refuse(f"{path} gives {name} a program that is not a word or null")
        if seen and name <= seen[-1]:
            refuse(f"{path} lists {name} " + ("twice" if name in seen else "out of name order"))
        seen.append(name)
    if set(seen) != set(listed):
        other = sorted(set(seen) ^ set(listed))[0]
        refuse(f"{path} and {dist}/SHA256SUMS do not list the same files: {other} is in one alone")
    for entry in document["files"]:
        if wanted is None:
            print(entry["name"], entry["format"], entry["architecture"], entry["program"] or "-",
                  entry["signature"])
        elif entry["signature"] == wanted:
            print(entry["name"])


def main():
    args = sys.argv[1:]
    if len(args) == 2 and args[0] == "make":
        make(args[1])
    elif len(args) in (3, 4) and args[0] == "check":
        check(args[1], args[2], args[3] if len(args) == 4 else None)
    else:
        print("usage: tools/artifacts.py make VERSION <LIST | check DIST VERSION [SIGNATURE]", file=sys.stderr)
        sys.exit(2)


if __name__ == "__main__":
    main()
