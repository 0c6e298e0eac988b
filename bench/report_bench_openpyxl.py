"""openpyxl's side of report_bench: writes and reads a report of COUNT records like ours
(header path, created, modified, hash, then text rows), first in openpyxl's streaming
modes (write_only, read_only), its fastest, then in its ordinary mode, and prints the four
times in seconds: streaming write, streaming read, ordinary write, ordinary read.

    report_bench_openpyxl.py COUNT BOOK.xlsx
"""

import random
import sys
import time

import openpyxl


def records(count):
    rng = random.Random(20240305)
    for n in range(count):
        year = 2012 + rng.randrange(12)
        path = rng.choice([
            f"/home/user/Pictures/{year}/Holiday in 杭州/IMG_{n:08d}.jpg",
            f"/home/user/Documents/Projects/velkaro-{rng.randrange(9)}/src/module_{rng.randrange(200)}/file_{n}.cpp",
            f"/mnt/backup/{year}/Videos/旅行/西湖 {rng.randrange(100)}/VID_{year}_{n:06d}.mp4",
        ])
        stamp = f"{2010 + rng.randrange(15):04d}-{1 + rng.randrange(12):02d}-{1 + rng.randrange(28):02d} " \
                f"{rng.randrange(24):02d}:{rng.randrange(60):02d}:{rng.randrange(60):02d}"
        yield [path, stamp, stamp, f"{rng.getrandbits(160):040x}"]


def main():
    count = int(sys.argv[1])
    book_path = sys.argv[2]
    rows = list(records(count))

    streaming = time_both(rows, book_path, streaming=True)
    ordinary = time_both(rows, book_path, streaming=False)
    print(*streaming, *ordinary)


def time_both(rows, book_path, streaming):
    started = time.perf_counter()
    book = openpyxl.Workbook(write_only=streaming)
    sheet = book.create_sheet() if streaming else book.active
    sheet.append(["path", "created", "modified", "hash"])
    for row in rows:
        sheet.append(row)
    book.save(book_path)
    write_seconds = time.perf_counter() - started

    started = time.perf_counter()
    book = openpyxl.load_workbook(book_path, read_only=streaming)
    table = [list(row) for row in book.worksheets[0].iter_rows(values_only=True)]
    if streaming:
        book.close()
    read_seconds = time.perf_counter() - started
    if len(table) != len(rows) + 1:
        sys.exit("openpyxl read back %d rows" % len(table))
    return write_seconds, read_seconds


if __name__ == "__main__":
    main()
