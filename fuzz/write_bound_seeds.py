"""Writes the workbooks that hold the reader's bounds up to the fuzzer, as a hand-made zip of
the parts a workbook needs: elements nested to the deepest a part may nest, and one deeper,
and a tag one byte longer than a token may be (deflated, a few kilobytes). With a second
folder it also writes there the two hostile reports the bounds were made for, each of which
once cost gigabytes or minutes: ten million elements left open, in 30 KB, and an attribute
of 60 MB.

    /usr/bin/python3 write_bound_seeds.py CORPUS_FOLDER [REGRESSIONS_FOLDER]
"""

import os
import sys
import zipfile

# As report/xlsx/read/XmlPartParser.h has them.
MAX_DEPTH = 256
MAX_TOKEN_BYTES = 8 << 20

DECLARATION = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
RELATIONSHIPS = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PACKAGE_RELATIONSHIPS = "http://schemas.openxmlformats.org/package/2006/relationships"

PARTS = {
    "[Content_Types].xml": DECLARATION
    + '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    '<Default Extension="xml" ContentType="application/xml"/></Types>',
    "_rels/.rels": DECLARATION
    + f'<Relationships xmlns="{PACKAGE_RELATIONSHIPS}"><Relationship Id="rId1" '
    f'Type="{RELATIONSHIPS}/officeDocument" Target="xl/workbook.xml"/></Relationships>',
    "xl/workbook.xml": DECLARATION
    + f'<workbook xmlns="{MAIN}" xmlns:r="{RELATIONSHIPS}"><sheets>'
    '<sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>',
    "xl/_rels/workbook.xml.rels": DECLARATION
    + f'<Relationships xmlns="{PACKAGE_RELATIONSHIPS}"><Relationship Id="rId1" '
    f'Type="{RELATIONSHIPS}/worksheet" Target="worksheets/sheet1.xml"/></Relationships>',
}

HEADER = "".join(
    f'<c r="{column}1" t="inlineStr"><is><t>{name}</t></is></c>'
    for column, name in zip("ABCD", ["path", "created", "modified", "hash"])
)
ROW = (
    '<c r="A2" t="inlineStr"><is><t>C:\\data\\a.txt</t></is></c>'
    '<c r="B2" t="inlineStr"><is><t>2023-01-02 03:04:05</t></is></c>'
    '<c r="C2" t="inlineStr"><is><t>2023-01-02 03:04:05</t></is></c>'
    '<c r="D2" t="inlineStr"><is><t>da39a3ee5e6b4b0d3255bfef95601890afd80709</t></is></c>'
)


def worksheet(rows):
    return DECLARATION + f'<worksheet xmlns="{MAIN}"><sheetData>{rows}</sheetData></worksheet>'


def nested(depth):
    """Elements inside sheetData, itself two deep, to depth in all."""
    return "<x>" * (depth - 2) + "</x>" * (depth - 2)


def write(folder, name, sheet, deflate):
    # Stored, the XML stays where the fuzzer's mutations reach it; a long token only fits deflated.
    method = zipfile.ZIP_DEFLATED if deflate else zipfile.ZIP_STORED
    with zipfile.ZipFile(os.path.join(folder, name), "w", method, compresslevel=9 if deflate else None) as book:
        for part, content in PARTS.items():
            book.writestr(part, content)
        book.writestr("xl/worksheets/sheet1.xml", sheet)


def main():
    corpus = sys.argv[1]
    header = f'<row r="1">{HEADER}</row>'
    write(corpus, "bounds-nested-to-the-bound.xlsx",
          worksheet(header + f'<row r="2">{ROW}</row>' + nested(MAX_DEPTH)), False)
    write(corpus, "bounds-nested-beyond-the-bound.xlsx",
          worksheet(header + f'<row r="2">{ROW}</row>' + nested(MAX_DEPTH + 1)), False)
    tag = '<c r="E2" x="' + "x" * (MAX_TOKEN_BYTES - 15) + '"/>'
    write(corpus, "bounds-tag-beyond-the-bound.xlsx", worksheet(header + f'<row r="2">{ROW}{tag}</row>'), True)

    if len(sys.argv) > 2:
        regressions = sys.argv[2]
        write(regressions, "oom-10-million-elements-left-open.xlsx",
              DECLARATION + f'<worksheet xmlns="{MAIN}"><sheetData>' + "<a>" * 10_000_000, True)
        write(regressions, "timeout-attribute-of-60-mb.xlsx",
              worksheet(header + '<row r="2"><c r="A2" x="' + "x" * 60_000_000 + '"/></row>'), True)


if __name__ == "__main__":
    main()
