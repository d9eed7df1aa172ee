"""Small programs the tests share: the table beside the Python examples
(examples/python/sample_programs.py), one source for both."""

import os
import sys

EXAMPLES = os.environ.get("ORBEL_EXAMPLES_DIR",
                          os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "examples"))
sys.path.insert(0, os.path.join(EXAMPLES, "python"))

from sample_programs import ADD_TWO, COUNT_FOREVER, SUM_TO  # noqa: E402,F401
