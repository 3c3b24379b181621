#!/usr/bin/env python3
"""Reads a recorder's spreadsheet file as a spreadsheet program does.

Usage: read_record_csv.py FILE DECIMAL_SEPARATOR

The first line "sep=X" names the column separator. Header lines ("--- date
time ---") are one cell each; every other line holds numbers in the
locale's form and ends with the separator, which gives an empty last cell.
Prints "N rows of M numbers: row | row ..." and exits non-zero on a line
that does not read so.
"""
import csv
import sys


def main():
    path, point = sys.argv[1], sys.argv[2]
    with open(path, newline="", encoding="utf-8") as f:
        text = f.read()
    lines = text.splitlines()
    if not lines or not lines[0].startswith("sep="):
        sys.exit("the first line does not name the separator: %r" % lines[:1])
    separator = lines[0][len("sep="):]
    if len(separator) != 1:
        sys.exit("separator is not one character: %r" % separator)
    rows = []
    for cells in csv.reader(lines[1:], delimiter=separator):
        if len(cells) == 1 and cells[0].startswith("---") and cells[0].endswith("---"):
            continue  # a run's header line
        if not cells or cells[-1] != "":
            sys.exit("a value line does not end with the separator: %r" % cells)
        try:
            numbers = [float(c.replace(point, ".")) for c in cells[:-1]]
        except ValueError:
            sys.exit("not a number in the locale's form: %r" % cells)
        if point != "." and any("." in c for c in cells):
            sys.exit("a '.' where the locale writes %r: %r" % (point, cells))
        rows.append(numbers)
    widths = {len(r) for r in rows}
    if len(widths) != 1:
        sys.exit("rows of different widths: %r" % sorted(widths))

    def show(row):
        first = int(row[0]) if row[0].is_integer() else row[0]
        return " ".join([str(first)] + [repr(x) for x in row[1:]])

    print("%d rows of %d numbers: %s" % (len(rows), widths.pop(), " | ".join(show(r) for r in rows)))


if __name__ == "__main__":
    main()
