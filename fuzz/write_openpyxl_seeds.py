"""Writes the reports that seed the reader's fuzzing from openpyxl, a writer other than
our own: shared strings, columns in another order with an extra one, cells that are not
text, and a workbook whose rows continue on a second worksheet.

    /usr/bin/python3 write_openpyxl_seeds.py OUTPUT_FOLDER
"""

import os
import sys

import openpyxl

DIGEST_A = "da39a3ee5e6b4b0d3255bfef95601890afd80709"
DIGEST_B = "0123456789abcdef0123456789abcdef01234567"
HEADER = ["path", "created", "modified", "hash"]


def save(book, folder, name):
    book.save(os.path.join(folder, name))


def sheet_with(book, title, rows):
    sheet = book.create_sheet(title)
    for row in rows:
        sheet.append(row)
    return sheet


def main():
    folder = sys.argv[1]

    book = openpyxl.Workbook()
    book.remove(book.active)
    sheet_with(book, "Sheet1", [
        HEADER,
        ["C:\\data\\a.txt", "2023-01-02 03:04:05", "2023-01-02 03:04:05", DIGEST_A],
        ["D:\\copy\\a.txt", "2023-01-02 03:04:05", "2023-02-03 04:05:06", DIGEST_A],
    ])
    save(book, folder, "openpyxl-shared-strings.xlsx")

    book = openpyxl.Workbook()
    book.remove(book.active)
    sheet_with(book, "Report", [
        ["hash", "note", "modified", "path"],
        [DIGEST_B, 42, "2023-01-02 03:04:05", "C:\\报告\\b.bin"],
        [DIGEST_B, True, "2023-01-02 03:04:06", "C:\\b_x0041_.bin"],
        [DIGEST_A, None, 3.5, "\\\\server\\share\\c"],
    ])
    save(book, folder, "openpyxl-reordered-columns.xlsx")

    book = openpyxl.Workbook()
    book.remove(book.active)
    sheet_with(book, "Rows A", [HEADER, ["C:\\a", "t", "2023-01-02 03:04:05", DIGEST_A]])
    sheet_with(book, "Rows B", [HEADER, ["C:\\b", "t", "2023-01-02 03:04:06", DIGEST_A]])
    sheet_with(book, "Other", [["name", "value"], ["x", 1]])
    save(book, folder, "openpyxl-two-worksheets.xlsx")


if __name__ == "__main__":
    main()
