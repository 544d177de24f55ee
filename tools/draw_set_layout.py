#!/usr/bin/env python3
"""Draws a diskette set's layout, volume by volume, as an SVG picture.

Usage: korset list --json A:DEMO | python3 tools/draw_set_layout.py > layout.svg
       python3 tools/draw_set_layout.py --help

Reads what `korset list --json` says of a set on standard input and writes
the picture on standard output: one column per volume of the set, in marker
order, each with its volume marker, the bill on volume 1, the listed files
in walk order (a continued file in each volume it has a part on, joined by an
arrow), and the end marker `last` on the final volume. Only the set itself is
drawn, never host paths, so the picture of a set is the same wherever it lies.
"""

import json
import sys
from xml.sax.saxutils import escape

COLUMN = 300        # a volume's width
GAP = 70            # between volumes
ROW = 24            # one entry
TOP = 70            # above the first volume's folder line
MARGIN = 20

COLOURS = {
    "marker": "#d9d9d9",
    "bill": "#9ecae1",
    "file": "#c7e9c0",
    "part": "#fdd0a2",
    "last": "#fc9272",
}


def with_commas(n):
    return f"{n:,}"


def entries_by_volume(doc):
    """Per marker number: the entries in writing order, and each continued
    file's parts as (volume, row) pairs for the arrows."""
    numbers = [v["volume"] for v in doc["set"]]
    rows = {n: [("marker", "volume", f"marker: {n}")] for n in numbers}
    continued = []

    def add(name, handling):
        parts = handling.get("parts", [])
        places = []
        for k, part in enumerate(parts):
            kind = "part" if len(parts) > 1 else ("bill" if name is None else "file")
            label = handling["found"] if name is None else name
            size = with_commas(part["size"]) + " bytes"
            if len(parts) > 1:
                size = f"part {k + 1} of {len(parts)}, {size}"
            rows[part["volume"]].append((kind, label, size))
            places.append((part["volume"], len(rows[part["volume"]]) - 1))
        if len(places) > 1:
            continued.append(places)

    add(None, doc["bill"])
    for visual in doc["visuals"]:
        for record in visual["records"]:
            for listed in record["files"]:
                if listed.get("status") in ("copied", "empty"):
                    add(listed["found"], listed)
    for volume in doc["volumes"]:
        if volume["folder"] and volume["last"] and volume["marker"] in rows:
            rows[volume["marker"]].append(("last", "last", "end marker"))
    return numbers, rows, continued


def box(x, y, kind, name, note):
    fill = COLOURS["bill" if kind == "bill" else kind]
    return (f'<rect x="{x + 10}" y="{y}" width="{COLUMN - 20}" height="{ROW - 4}" rx="3" '
            f'fill="{fill}" stroke="#555"/>\n'
            f'<text x="{x + 18}" y="{y + 15}" class="name">{escape(name)}</text>\n'
            f'<text x="{x + COLUMN - 18}" y="{y + 15}" class="note" text-anchor="end">{escape(note)}</text>\n')


def draw(doc):
    numbers, rows, continued = entries_by_volume(doc)
    height_rows = max(len(r) for r in rows.values())
    width = max(2 * MARGIN + len(numbers) * COLUMN + (len(numbers) - 1) * GAP, 640)
    height = TOP + (height_rows + 1) * ROW + 40
    x_of = {n: MARGIN + i * (COLUMN + GAP) for i, n in enumerate(numbers)}
    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
           f'viewBox="0 0 {width} {height}" font-family="DejaVu Sans, sans-serif" font-size="12">\n',
           '<style>.name{font-family:"DejaVu Sans Mono",monospace}.note{fill:#333}'
           '.head{font-weight:bold;font-size:14px}</style>\n',
           '<defs><marker id="arrow" markerWidth="10" markerHeight="8" refX="9" refY="4" orient="auto">'
           '<path d="M0,0 L10,4 L0,8 z" fill="#a63603"/></marker></defs>\n',
           f'<rect width="{width}" height="{height}" fill="white"/>\n',
           f'<text x="{MARGIN}" y="24" class="head">{escape(doc["application"])}: a set of '
           f'{len(numbers)} volume{"s" if len(numbers) != 1 else ""} '
           f'(from korset list --json)</text>\n']
    for n in numbers:
        x = x_of[n]
        out.append(f'<rect x="{x}" y="{TOP - 30}" width="{COLUMN}" height="{(height_rows + 1) * ROW + 20}" '
                   f'rx="6" fill="#f7f7f7" stroke="#333"/>\n')
        out.append(f'<text x="{x + 10}" y="{TOP - 12}" class="head">volume {n}</text>\n')
        out.append(f'<text x="{x + COLUMN - 10}" y="{TOP - 12}" class="name" text-anchor="end">'
                   f'{escape(doc["folder"].split(chr(92))[-1])}\\</text>\n')
        for i, (kind, name, note) in enumerate(rows[n]):
            out.append(box(x, TOP + i * ROW, kind, name, note))
    for places in continued:
        for (v1, r1), (v2, r2) in zip(places, places[1:]):
            y1 = TOP + r1 * ROW + ROW // 2 - 2
            y2 = TOP + r2 * ROW + ROW // 2 - 2
            x1 = x_of[v1] + COLUMN - 10
            x2 = x_of[v2] + 10
            out.append(f'<path d="M{x1},{y1} C{x1 + GAP // 2},{y1} {x2 - GAP // 2},{y2} {x2},{y2}" '
                       f'fill="none" stroke="#a63603" stroke-width="2" marker-end="url(#arrow)"/>\n')
    legend_y = height - 22
    x = MARGIN
    for kind, text in (("marker", "volume marker"), ("bill", "bill of materials"), ("file", "listed file"),
                       ("part", "part of a continued file"), ("last", "end marker")):
        out.append(f'<rect x="{x}" y="{legend_y - 11}" width="14" height="14" fill="{COLOURS[kind]}" stroke="#555"/>'
                   f'<text x="{x + 20}" y="{legend_y}">{text}</text>\n')
        x += 32 + 7 * len(text)
    out.append('</svg>\n')
    return "".join(out)


def main():
    if len(sys.argv) > 1:
        if sys.argv[1] in ("--help", "-h"):
            print(__doc__.strip())
            return 0
        print("Usage: korset list --json A:APP | python3 draw_set_layout.py > layout.svg", file=sys.stderr)
        return 2
    sys.stdout.write(draw(json.load(sys.stdin)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
