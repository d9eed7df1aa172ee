#!/usr/bin/python3
"""Draws a flame graph as SVG from call stacks in the collapsed format that
`orbel run --profile-format=collapsed` writes ("a;b;c COUNT" lines).

    scripts/flame_graph.py prog.folded > prog.svg

Each frame is a box as wide as the instructions executed while it was on the
stack (its own and those of the calls it made), stacked on its caller; the
top level is at the bottom.
"""

import html
import sys

WIDTH = 960
ROW = 18
FONT = 11


def read_stacks(lines):
    tree = {"name": "", "count": 0, "children": {}}
    for line in lines:
        line = line.rstrip("\n")
        if not line:
            continue
        stack, _, count = line.rpartition(" ")
        count = int(count)
        tree["count"] += count
        node = tree
        for frame in stack.split(";"):
            node = node["children"].setdefault(frame, {"name": frame, "count": 0, "children": {}})
            node["count"] += count
    return tree


def depth_of(node):
    return 1 + max((depth_of(child) for child in node["children"].values()), default=0)


def colour(name):
    # Warm colours, the same for the same name.
    h = sum(ord(c) * (i + 1) for i, c in enumerate(name))
    return "rgb(%d,%d,%d)" % (205 + h % 50, 80 + (h // 7) % 120, 40 + (h // 13) % 40)


def draw(node, x, level, scale, height, out):
    for child in sorted(node["children"].values(), key=lambda c: c["name"]):
        width = child["count"] * scale
        y = height - (level + 1) * ROW
        label = "%s (%d instructions)" % (child["name"], child["count"])
        out.append('<g><title>%s</title><rect x="%.2f" y="%d" width="%.2f" height="%d" fill="%s" rx="2"/>'
                   % (html.escape(label), x, y, max(width - 0.5, 0.1), ROW - 1, colour(child["name"])))
        if width > 8 * FONT * 0.6:
            text = child["name"][: int(width / (FONT * 0.6)) - 1]
            out.append('<text x="%.2f" y="%d" font-size="%d" font-family="monospace">%s</text>'
                       % (x + 3, y + ROW - 5, FONT, html.escape(text)))
        out.append("</g>")
        draw(child, x, level + 1, scale, height, out)
        x += width


def main():
    source = open(sys.argv[1]) if len(sys.argv) > 1 else sys.stdin
    tree = read_stacks(source)
    height = (depth_of(tree) - 1) * ROW + 30
    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d">' % (WIDTH, height),
           '<rect width="100%" height="100%" fill="white"/>',
           '<text x="4" y="14" font-size="12" font-family="sans-serif">%d instructions</text>' % tree["count"]]
    draw(tree, 0.0, 0, WIDTH / max(tree["count"], 1), height, out)
    out.append("</svg>")
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
