#!/usr/bin/python3
# read_export.py xlsx|csv FILE: reads an .xlsx export with openpyxl or a CSV export with the csv
# module and prints it as JSON (ASCII, non-ASCII as \u escapes):
#   {"sheets": [{"name": s, "rows": [[cell, ...], ...]}], "bom": b, "canonical": b}
# A text cell is a string, a blank cell (an empty CSV field) null; any other kind of cell is an
# error (exit 2). For CSV, "bom" says the file starts with a UTF-8 byte-order mark and "canonical"
# that writing the rows back with RFC 4180 minimal quoting and CRLF gives the very same bytes.
import csv
import io
import json
import sys


def read_xlsx(path):
    import openpyxl
    from openpyxl.utils.escape import unescape

    # A file object, so that a name without the usual suffix is read too.
    book = openpyxl.load_workbook(open(path, "rb"), read_only=True)
    sheets = []
    for sheet in book.worksheets:
        rows = []
        for r, cells in enumerate(sheet.iter_rows()):
            row = []
            for cell in cells:
                if cell.value is None:
                    row.append(None)
                elif cell.data_type == "s" and isinstance(cell.value, str):
                    # openpyxl leaves the format's _xHHHH_ escapes in place; its own helper decodes them.
                    row.append(unescape(cell.value))
                else:
                    raise TypeError("cell %d,%d is %r of type %s" % (r, len(row), cell.value, cell.data_type))
            rows.append(row)
        sheets.append({"name": sheet.title, "rows": rows})
    return {"sheets": sheets}


def read_csv(path):
    raw = open(path, "rb").read()
    bom = raw.startswith(b"\xef\xbb\xbf")
    text = raw.decode("utf-8-sig")
    rows = list(csv.reader(io.StringIO(text, newline=""), strict=True))
    out = io.StringIO(newline="")
    csv.writer(out, lineterminator="\r\n").writerows(rows)
    canonical = out.getvalue() == text
    return {"sheets": [{"name": "", "rows": [[v if v != "" else None for v in row] for row in rows]}],
            "bom": bom, "canonical": canonical}


def main():
    kind, path = sys.argv[1], sys.argv[2]
    try:
        result = read_xlsx(path) if kind == "xlsx" else read_csv(path)
    except Exception as e:  # the test shows the reason
        print(json.dumps({"error": "%s: %s" % (type(e).__name__, e)}))
        return 2
    print(json.dumps(result))
    return 0


if __name__ == "__main__":
    sys.exit(main())
