"""Reads and writes workbooks with openpyxl, so the report tests can check our workbooks
against an independent implementation of the format.

    openpyxl_tool.py check                 exit 0 when openpyxl can be imported
    openpyxl_tool.py read BOOK.xlsx OUT.json
        {"sheets": [{"title": ..., "max_column": n, "rows": [[{"type": t, "value": text or null}]]}]}
    openpyxl_tool.py write LAYOUT.json BOOK.xlsx
        LAYOUT: {"sheets": [{"title": ..., "rows": [[JSON values; null leaves the cell empty]]}]}
"""

import json
import re
import sys

ESCAPE = re.compile(r"_x([0-9A-Fa-f]{4})_")


def unescape(text):
    # openpyxl 3.0 hands inline strings over with their "_xHHHH_" escapes undecoded;
    # decode them the way the format defines, left to right.
    return ESCAPE.sub(lambda match: chr(int(match.group(1), 16)), text)


def read(book_path, out_path):
    import openpyxl

    book = openpyxl.load_workbook(book_path)
    sheets = []
    for sheet in book.worksheets:
        rows = []
        for row in sheet.iter_rows():
            cells = []
            for cell in row:
                value = cell.value
                if isinstance(value, str):
                    value = unescape(value)
                elif value is not None:
                    value = repr(value)
                cells.append({"type": cell.data_type, "value": value})
            rows.append(cells)
        sheets.append({"title": sheet.title, "max_column": sheet.max_column, "rows": rows})
    with open(out_path, "w", encoding="utf-8") as out:
        json.dump({"sheets": sheets}, out)


def write(layout_path, book_path):
    import openpyxl

    with open(layout_path, encoding="utf-8") as layout_file:
        layout = json.load(layout_file)
    book = openpyxl.Workbook()
    book.remove(book.active)
    for sheet_layout in layout["sheets"]:
        sheet = book.create_sheet(sheet_layout["title"])
        for row_number, row in enumerate(sheet_layout["rows"], start=1):
            for column_number, value in enumerate(row, start=1):
                if value is not None:
                    sheet.cell(row=row_number, column=column_number, value=value)
    book.save(book_path)


def main():
    command = sys.argv[1]
    if command == "check":
        import openpyxl  # noqa: F401
    elif command == "read":
        read(sys.argv[2], sys.argv[3])
    elif command == "write":
        write(sys.argv[2], sys.argv[3])
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main()
