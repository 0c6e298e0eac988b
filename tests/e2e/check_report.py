#!/usr/bin/python3
"""Checks a scan report against the tree that was scanned.

  check_report.py REPORT ROOT [WINDOWS_ROOT]

The report must hold the header row path, created, modified, hash, modified_ns and below it
exactly one row per file under ROOT (links to folders not entered), each with the file's full
path, its status-change and modification times as local time, the SHA-1 digest of its
content, and its modification time in nanoseconds since 1970.
Digests of files above DIGEST_LIMIT bytes are only checked for their form, to keep the test
quick. On success prints one line per row, "relative path<TAB>modified<TAB>hash", sorted;
otherwise prints what is wrong and exits 1.

With WINDOWS_ROOT the report comes from the Windows program under Wine, which scanned ROOT
as WINDOWS_ROOT (say D:\photos, the folder's resolved path): its paths are WINDOWS_ROOT
followed by backslashes and names (D:\photos\summer\b.jpg), and the relative paths printed
take backslashes too. Wine on Linux gives a file's modification time as its creation time,
so that is the created column's time then, and keeps times to 100 nanoseconds.
"""
import hashlib
import os
import re
import sys
import time

import openpyxl

HEADER = ("path", "created", "modified", "hash", "modified_ns")
DIGEST_LIMIT = 16 * 1024 * 1024
TIME_FORMAT = "%Y-%m-%d %H:%M:%S"


def files_below(root):
    found = set()
    for folder, _subfolders, names in os.walk(root):
        for name in names:
            found.add(os.path.join(folder, name))
    return found


def sha1_of(path):
    digest = hashlib.sha1()
    with open(path, "rb") as handle:
        for block in iter(lambda: handle.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def local_time(nanoseconds):
    """The whole second of a time in nanoseconds as local time. Not from os.stat's float
    times: a double holds today's times only to about 240 ns, so a file changed in the last
    fraction of a second rounds up to the next."""
    return time.strftime(TIME_FORMAT, time.localtime(nanoseconds // 1_000_000_000))


def unix_path(path, root, windows_root):
    """The file under ROOT that the report's path names, or None for a path not below WINDOWS_ROOT."""
    if windows_root is None:
        return path
    prefix = windows_root + "\\"
    if not path.startswith(prefix) or "/" in path[len(prefix):]:
        return None
    return os.path.join(root, *path[len(prefix):].split("\\"))


def check(report, root, windows_root=None):
    problems = []
    sheet = openpyxl.load_workbook(report, read_only=True).worksheets[0]
    rows = [tuple(row) for row in sheet.iter_rows(values_only=True)]
    if not rows or rows[0] != HEADER:
        return [f"header row is {rows[0] if rows else None}, expected {HEADER}"], []
    if any(len(row) != len(HEADER) for row in rows):
        problems.append(f"a row has more or fewer than {len(HEADER)} cells")

    expected_paths = files_below(root)
    seen = set()
    lines = []
    for number, row in enumerate(rows[1:], start=2):
        path, created, modified, digest, modified_ns = (row + (None,) * 5)[:5]
        if not all(isinstance(value, str) for value in (path, created, modified, digest, modified_ns)):
            problems.append(f"row {number}: not five text cells: {row}")
            continue
        shown = path
        path = unix_path(path, root, windows_root)
        if path in seen:
            problems.append(f"row {number}: {shown} stands twice")
        if path is None or path not in expected_paths:
            problems.append(f"row {number}: {shown} is no file of the tree")
            continue
        seen.add(path)
        status = os.stat(path)
        created_time = status.st_ctime_ns if windows_root is None else status.st_mtime_ns
        if created != local_time(created_time):
            problems.append(f"row {number}: created {created}, expected {local_time(created_time)}")
        if modified != local_time(status.st_mtime_ns):
            problems.append(f"row {number}: modified {modified}, expected {local_time(status.st_mtime_ns)}")
        exact = status.st_mtime_ns if windows_root is None else status.st_mtime_ns // 100 * 100
        if modified_ns != str(exact):
            problems.append(f"row {number}: modified_ns {modified_ns}, expected {exact}")
        if not re.fullmatch(r"[0-9a-f]{40}", digest):
            problems.append(f"row {number}: digest {digest!r} is not 40 lowercase hex digits")
        elif status.st_size <= DIGEST_LIMIT and digest != sha1_of(path):
            problems.append(f"row {number}: digest of {path} is {digest}, expected {sha1_of(path)}")
        relative = os.path.relpath(path, root)
        if windows_root is not None:
            relative = relative.replace("/", "\\")
        lines.append(f"{relative}\t{modified}\t{digest}")

    missing = expected_paths - seen
    if missing:
        problems.append(f"{len(missing)} files have no row, e.g. {sorted(missing)[:3]}")
    return problems, sorted(lines)


def main():
    if len(sys.argv) not in (3, 4):
        sys.stderr.write(__doc__)
        return 2
    problems, lines = check(*sys.argv[1:])
    if problems:
        for problem in problems[:20]:
            print(problem)
        return 1
    for line in lines:
        print(line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
