"""scripts/flame_graph.py draws the collapsed stacks of `orbel run
--profile-format=collapsed` as an SVG: one box per frame of each call path,
as wide as the instructions executed under it.

Run as: debug_flame_graph_test.py ORBEL_TOOL CASES_DIR SCRIPT
"""

import os
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ElementTree

ORBEL, CASES, SCRIPT = sys.argv[1:4]
SVG = "{http://www.w3.org/2000/svg}"


class FlameGraphTest(unittest.TestCase):
    def test_boxes_are_as_wide_as_their_instructions(self):
        with tempfile.TemporaryDirectory() as folder:
            folded = os.path.join(folder, "calls.folded")
            run = subprocess.run([ORBEL, "run", "--profile=" + folded, "--profile-format=collapsed",
                                  os.path.join(CASES, "calls.orb")], capture_output=True)
            self.assertEqual(run.returncode, 4, run.stderr)
            svg = subprocess.run(["/usr/bin/python3", SCRIPT, folded], capture_output=True, check=True).stdout
        root = ElementTree.fromstring(svg)
        boxes = []
        for group in root.iter(SVG + "g"):
            title = group.find(SVG + "title").text
            rect = group.find(SVG + "rect")
            boxes.append((title, float(rect.get("width")) + 0.5, int(rect.get("y"))))
        # The top level (46 instructions) at the bottom, then sum at each of
        # its four depths: 41, 29, 17 and 5 instructions under it.
        self.assertEqual([title for title, _, _ in boxes],
                         ["calls.orb (46 instructions)", "sum (41 instructions)", "sum (29 instructions)",
                          "sum (17 instructions)", "sum (5 instructions)"])
        full = boxes[0][1]
        for (title, width, _), count in zip(boxes, [46, 41, 29, 17, 5]):
            self.assertAlmostEqual(width / full, count / 46, places=3, msg=title)
        self.assertEqual(sorted((y for _, _, y in boxes), reverse=True), [y for _, _, y in boxes])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
