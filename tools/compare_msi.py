"""The Windows installer, for tools/compare-release (tools/compare.py): the
same but its signature when its files compare as the zip's do and its
tables differ only in those files' rows and the package code."""
import os
import re

from compare import files_of, read, run

NAMES = re.compile(r"\.msi\Z")
TOOLS = {"osslsigncode": "osslsigncode", "msiextract": "msitools", "msiinfo": "msitools"}


def tables_of(path, signed_only):
    """The tables of the installer PATH, but the rows of the files that
    differ in their signatures alone (SIGNED_ONLY; File: their size;
    MsiFileHash: their hash) and the package code (_SummaryInformation's 9),
    which is made from them."""
    tables = {}
    for table in run("msiinfo", "tables", path).split():
        tables[table] = run("msiinfo", "export", path, table).replace("\r", "").split("\n")
    keys = set()
    for row in tables.get("File", [])[3:]:
        fields = row.split("\t")
        if len(fields) > 2 and fields[2].split("|")[-1] in signed_only:
            keys.add(fields[0])
    for table in ("File", "MsiFileHash"):
        if table in tables:
            tables[table] = [row for row in tables[table] if row.split("\t")[0] not in keys]
    if "_SummaryInformation" in tables:
        tables["_SummaryInformation"] = [row for row in tables["_SummaryInformation"] if not row.startswith("9\t")]
    return tables


def compare(ledger, name, a, b):
    extracted = []
    for side, path in enumerate((a, b)):
        folder = os.path.join(ledger.work, f"{name}.{side}")
        os.makedirs(folder)
        run("msiextract", "-C", folder, path)
        extracted.append(folder)
    listed = [sorted(files_of(folder)) for folder in extracted]
    if listed[0] != listed[1]:
        return "differs", "it holds other files"
    signed_only = set()
    for member in listed[0]:
        pa, pb = (os.path.join(folder, member) for folder in extracted)
        if read(pa) == read(pb):
            continue
        if not (member.lower().endswith(".exe") and ledger.same_exe(pa, pb)):
            return "differs", f"its {member} differs"
        signed_only.add(os.path.basename(member))
    tables = [tables_of(path, signed_only) for path in (a, b)]
    if tables[0] != tables[1]:
        differ = sorted(t for t in set(tables[0]) | set(tables[1]) if tables[0].get(t) != tables[1].get(t))
        return "differs", f"its tables {', '.join(differ)} differ"
    ledger.equivalent(name, a, b)
    return "same but its signature", "the same files (greet.exe the rebuild's once its signature is off) and tables"
