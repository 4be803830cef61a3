#!/usr/bin/env python3
"""Parses every inline SVG of a report page as XML and counts its marks.

usage: svg_check.py REPORT.html

One line per SVG, tab-separated: its title, then the number of dots of each
mark class (listed-fdr, listed, fdr, background), the point labels, the
density cells, the trace lines, the dots of the tables' list (selected) and
the dots of a strip plot (strip-dot). Exits 1 with a message naming the SVG when one
is not well-formed XML.
"""
import re
import sys
import xml.etree.ElementTree as ET

SVG = "{http://www.w3.org/2000/svg}"
MARKS = ("listed-fdr", "listed", "fdr", "background")


def dots(element):
    return len(re.findall(r"[Mm]", element.get("d", "")))


def summary(svg):
    counts = dict.fromkeys(MARKS, 0)
    labels = cells = traces = selected = strip = 0
    for element in svg.iter():
        classes = element.get("class", "").split()
        if element.tag == SVG + "path" and "dots" in classes:
            for mark in MARKS:
                if mark in classes:
                    counts[mark] += dots(element)
            if "selected" in classes:
                selected += dots(element)
        elif element.tag == SVG + "path" and "strip-dot" in classes:
            strip += dots(element)
        elif element.tag == SVG + "path" and "density" in classes:
            cells += dots(element)
        elif element.tag == SVG + "text" and "point-label" in classes:
            labels += 1
        elif element.tag == SVG + "polyline" and "trace" in classes:
            traces += 1
    title = svg.find(SVG + "title")
    marks = [counts[m] for m in MARKS]
    return [title.text if title is not None else ""] + marks + [labels, cells, traces, selected, strip]


def main():
    page = open(sys.argv[1], encoding="utf-8").read()
    for number, match in enumerate(re.finditer(r"<svg\b.*?</svg>", page, re.S), start=1):
        try:
            svg = ET.fromstring(match.group(0))
        except ET.ParseError as error:
            print(f"svg {number} is not well-formed XML: {error}", file=sys.stderr)
            return 1
        print("\t".join(str(v) for v in summary(svg)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
