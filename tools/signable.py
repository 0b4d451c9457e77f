#!/usr/bin/python3
"""What the signing service of tools/release signs for tools/build-release
(in the box, or here with --here): a file it sends is read here, as its
installer reads it (tools/readers.py), and signed only when it is the
release's own file of that name:

  python3 tools/signable.py KIND NAME FILE VERSION MAKER DESCRIPTION SOURCE NAMES

  rpm greet-VERSION-1.ARCH.rpm        greet at VERSION-1 for ARCH, with greet's
                                      files alone, as tools/publish takes it
                                      (tools/publish-rpm.py rpm)
  openpgp greet-VERSION-1-ARCH.pkg.tar.zst
                                      the same of a pacman package
                                      (tools/publish-pacman.py package)
  openpgp SHA256SUMS                  lines of sha256sum over the release's own
                                      names at VERSION, each once: every name
                                      in the file NAMES (the files every
                                      release has, for each of its
                                      architectures), and others only of
                                      tools/publish.py's RELEASE_FILES that
                                      none of those is (the AUR's, winget's);
                                      the source tarball's digest SOURCE's
  openpgp greet-VERSION.tar.gz        byte for byte SOURCE, the source tarball
                                      the host made of the same files
  authenticode greet.exe              a console program (not a DLL) for i386,
                                      importing from KERNEL32.dll and
                                      msvcrt.dll alone, with the version
                                      resource src/greet.rc.in makes (at
                                      VERSION, DESCRIPTION)
  authenticode greet-VERSION-windows-x86.msi
                                      an installer whose Property table names
                                      greet, VERSION and MAKER

MAKER (the installer's WiX source's) and DESCRIPTION (CMakeLists.txt's) are read by tools/project.sh. A refusal
names the file and what is wrong, on standard error, and exits 1.
"""
import contextlib
import filecmp
import io
import os
import re
import subprocess
import tempfile
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from publish import LARGEST, NotSums, digest, read_sums, release_names  # noqa: E402
from readers import read_msi, read_pe  # noqa: E402

# What greet.exe is linked with beside itself: the compiler's runtime is
# linked in (cmake/GreetCompileOptions.cmake), so only Windows' own DLLs.
PE_IMPORTS = {"kernel32.dll", "msvcrt.dll"}
# The data directories greet.exe never has: delay-loaded and bound imports,
# and a .NET runtime header.
PE_NEVER = {11: "bound imports", 13: "delay-loaded imports", 14: "a .NET runtime header"}
# greet.exe's version resource, as the release writes it.
RESOURCE = os.path.join(HERE, "..", "src", "greet.rc.in")


def refuse(message):
    print(message, file=sys.stderr)
    sys.exit(1)


def publish_check(tool, *arguments):
    """tools/TOOL's check of a package, as tools/publish runs it: its
    refusal, less its tool's name, is this one's."""
    run = subprocess.run([sys.executable, os.path.join(HERE, tool), *arguments], capture_output=True,
                         env={**os.environ, "GREET_TOOL": "signable"}, timeout=300)
    if run.returncode != 0:
        said = run.stderr.decode(errors="replace").strip()
        refuse(said.removeprefix("signable: FAILED: ")[:500] or f"{tool} refused it")


def read(reader, path, name):
    """READER(PATH, NAME), a reader of tools/readers.py: its refusal, less
    tools/publish's name, is this one's."""
    said = io.StringIO()
    try:
        with contextlib.redirect_stderr(said):
            return reader(path, name)
    except SystemExit as stop:
        if stop.code == 0:
            raise
    refuse(said.getvalue().strip().partition(": FAILED: ")[2][:500] or f"{name} cannot be read")


def sums(name, path, version, source, every):
    with open(path, "rb") as file:
        data = file.read((1 << 20) + 1)
    if len(data) > 1 << 20:
        refuse(f"{name} is larger than a release's (1 MiB)")
    try:
        entries = read_sums(data)
    except NotSums as error:
        refuse(f"{name}: {error}")
    if not entries:
        refuse(f"{name} is not lines of checksums")
    names = release_names(version)
    listed = {}
    for listed_name, checksum in entries:
        if not any(pattern.fullmatch(listed_name) for pattern in names):
            refuse(f"{name} lists {listed_name[:100]}, which is not a name of a file of greet {version}'s release")
        # A name of a kind every release has (a Debian package, say) is one
        # of its own: not one for another architecture.
        kind = next(pattern for pattern in names if pattern.fullmatch(listed_name))
        if listed_name not in every and any(kind.fullmatch(own) for own in every):
            refuse(f"{name} lists {listed_name}, which greet {version}'s release does not have")
        listed[listed_name] = checksum
    missing = sorted(every - set(listed))
    if missing:
        refuse(f"{name} does not list {missing[0]}, which every release of greet {version} has")
    top = f"greet-{version}.tar.gz"
    made = digest(source)
    if listed.get(top) != made:
        refuse(f"{name} does not list {top} as the host made it (SHA-256 {made})"
               if top in listed else f"{name} does not list the source tarball, {top}")


def source_tarball(name, path, source):
    if not filecmp.cmp(path, source, shallow=False):
        refuse(f"{name} is not the source tarball the host made of the same files and time: its SHA-256 is"
               f" {digest(path)}, the host's {digest(source)}")


def resource_fields(version, description):
    """The version resource's strings, {(table, key): value}, and its file and
    product versions, as src/greet.rc.in has them at VERSION."""
    major, minor, patch = (version.split(".") + ["0", "0"])[:3]
    values = {"PROJECT_VERSION": version, "PROJECT_DESCRIPTION": description, "PROJECT_VERSION_MAJOR": major,
              "PROJECT_VERSION_MINOR": minor, "PROJECT_VERSION_PATCH": patch}

    def filled(text):
        def value(match):
            if match[1] not in values:
                refuse(f"src/greet.rc.in has @{match[1]}@, which the signing service cannot fill in")
            return values[match[1]]
        return re.sub(r"@([A-Za-z0-9_]+)@", value, text)

    with open(RESOURCE, encoding="utf-8") as file:
        text = file.read()
    strings, table = {}, None
    for line in text.splitlines():
        if block := re.fullmatch(r'\s*BLOCK\s+"([0-9A-Fa-f]{8})"\s*', line):
            table = block[1]
        elif (value := re.fullmatch(r'\s*VALUE\s+"([A-Za-z]+)",\s*"([^"]*)"\s*', line)) and table:
            strings[(table, value[1])] = filled(value[2])
    versions = {key: tuple(int(part) for part in filled(numbers).split(","))
                for key, numbers in re.findall(r"^(FILEVERSION|PRODUCTVERSION)\s+(\S+)$", text, re.M)}
    return strings, versions


def exe(name, path, version, description):
    pe = read(read_pe, path, name)
    for what, got, wanted in (("machine", pe.machine, "i386"), ("format", "PE32+" if pe.magic == 0x20B else "PE32",
                                                                 "PE32"),
                              ("subsystem", pe.subsystem, "console")):
        if got != wanted:
            refuse(f"{name} is not the release's greet.exe: its {what} is {got}, not {wanted}")
    if pe.dll:
        refuse(f"{name} is not the release's greet.exe: it is a DLL")
    for index, what in PE_NEVER.items():
        if index in pe.directories:
            refuse(f"{name} is not the release's greet.exe: it has {what}")
    imports = sorted(dll.lower() for dll in pe.imports)
    if imports != sorted(PE_IMPORTS):
        refuse(f"{name} is not the release's greet.exe: it imports from {' '.join(pe.imports)[:200] or 'no DLL'},"
               f" not {' and '.join(sorted(PE_IMPORTS))} alone")
    strings, versions = resource_fields(version, description)
    if pe.strings != strings:
        differs = sorted(set(pe.strings.items()) ^ set(strings.items()))[0][0]
        refuse(f"{name} is not the release's greet.exe: its version resource's {differs[1][:100]} is"
               f" \"{pe.strings.get(differs, '(none)')[:100]}\", not \"{strings.get(differs, '(none)')}\"")
    if (pe.file_version, pe.product_version) != (versions.get("FILEVERSION"), versions.get("PRODUCTVERSION")) \
            or pe.file_type != 1:
        refuse(f"{name} is not the release's greet.exe: its version resource is of version"
               f" {'.'.join(map(str, pe.file_version))}, type {pe.file_type}, not an application at {version}")


# What the release's installer does besides copying greet's files: custom
# actions that set a property (type 51) alone, and no binaries, services or
# streams but its cabinet and summary.
MSI_EMPTY = ("Binary", "ServiceInstall", "ServiceControl")
MSI_STREAMS = ["\x05SummaryInformation", "greet.cab"]


def msi(name, path, version, maker):
    msi = read(lambda p, n: read_msi(p, n, ("Property", "CustomAction") + MSI_EMPTY), path, name)
    properties = msi["Property"]
    for key, wanted in (("ProductName", "greet"), ("ProductVersion", version), ("Manufacturer", maker)):
        if properties.get(key) != wanted:
            refuse(f"{name} is not the release's installer: its {key} is"
                   f" \"{properties.get(key, '(none)')[:100]}\", not \"{wanted}\"")
    for key, wanted in (("Subject", f"greet {version}"), ("Author", maker)):
        if msi["summary"].get(key) != wanted:
            refuse(f"{name} is not the release's installer: its summary's {key} is"
                   f" \"{msi['summary'].get(key, '(none)')[:100]}\", not \"{wanted}\"")
    for action in msi["CustomAction"]:
        if not action[1].isdigit() or int(action[1]) & 0x3F != 51:
            refuse(f"{name} is not the release's installer: its custom action {action[0][:100]} is of type"
                   f" {action[1][:20]}, not one that sets a property (51)")
    for table in MSI_EMPTY:
        if msi[table]:
            refuse(f"{name} is not the release's installer: its {table} table is not empty")
    if sorted(msi["streams"]) != MSI_STREAMS:
        refuse(f"{name} is not the release's installer: it holds the streams"
               f" {', '.join(sorted(msi['streams'])).encode('unicode_escape').decode()[:200]}")


def main(argv):
    match argv[1:]:
        case [kind, name, path, version, maker, description, source, every_file]:
            with open(every_file, encoding="ascii") as file:
                every = set(file.read().split())
        case _:
            print(__doc__, file=sys.stderr)
            sys.exit(2)
    if os.path.getsize(path) > LARGEST:
        refuse(f"{name} is larger than a release's files ({LARGEST >> 20} MiB)")
    if kind in ("rpm", "openpgp") and name.endswith((".rpm", ".pkg.tar.zst")):
        # As tools/publish takes a release's packages: by name, from a
        # folder, with what it read recorded (here, in a file thrown away).
        if os.path.basename(path) != name:
            refuse(f"{name}: not a file of that name")
        with tempfile.TemporaryDirectory() as scratch:
            record = os.path.join(scratch, "read")
            if kind == "rpm" and name.endswith(".rpm"):
                publish_check("publish-rpm.py", "rpm", os.path.dirname(path), version, record, name)
            elif kind == "openpgp" and name.endswith(".pkg.tar.zst"):
                publish_check("publish-pacman.py", "package", os.path.dirname(path), version, record, name)
            else:
                refuse(f"no {kind} signature for {name}")
    elif kind == "openpgp" and name == "SHA256SUMS":
        sums(name, path, version, source, every)
    elif kind == "openpgp" and name == f"greet-{version}.tar.gz":
        source_tarball(name, path, source)
    elif kind == "authenticode" and name == "greet.exe":
        exe(name, path, version, description)
    elif kind == "authenticode" and name == f"greet-{version}-windows-x86.msi":
        msi(name, path, version, maker)
    else:
        refuse(f"a release has no {kind} signature of {name}")


if __name__ == "__main__":
    # A reader's refusal is its own message (readers.die); anything else
    # that goes wrong reading a stranger's file is named, never a traceback.
    try:
        main(sys.argv)
    except (OSError, ValueError, KeyError, IndexError, EOFError, subprocess.TimeoutExpired) as error:
        refuse(f"{' '.join(sys.argv[2:3])}: {error}")
