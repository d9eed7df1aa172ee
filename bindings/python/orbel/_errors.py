"""The exceptions of the orbel package."""

from __future__ import annotations

# The compiler's finer reasons, by number (BCCOMPILER_REASON_* of orbelc_ext.h).
REASON_NAMES = {
    1: "unbalanced bracket",
    2: "missing operand",
    3: "bad number start",
    4: "type mix",
    5: "unknown name",
    6: "bare negative",
    7: "bare exponent",
    8: "case mismatch",
    9: "bad character",
    10: "bad operator",
}


class CompileError(ValueError):
    """A source that did not compile.

    ``message`` is the compiler's text ("Unknown variable: line 3 parameter 1"),
    ``line`` and ``column`` the 1-based place (0 when unknown), ``column_end``
    one past the last column at fault, ``code`` the message's number, ``reason``
    the finer reason's name ("unknown name", ...) or, when there is none, the
    message, and ``source_line`` the text of that line. ``str()`` gives
    "LINE:COLUMN: MESSAGE", the line and a caret under the column.
    """

    def __init__(self, message: str, line: int = 0, column: int = 0, column_end: int = 0,
                 code: int = 0, reason_code: int = 0, source_line: str = "") -> None:
        super().__init__(message, line, column, column_end, code, reason_code, source_line)
        self.message = message
        self.line = line
        self.column = column
        self.column_end = column_end
        self.code = code
        self.reason_code = reason_code
        self.reason = REASON_NAMES.get(reason_code, message)
        self.source_line = source_line

    def __str__(self) -> str:
        if self.line <= 0:
            return self.message
        text = f"{self.line}:{self.column}: {self.message}\n{self.source_line}"
        if self.column > 0:
            text += "\n" + " " * (self.column - 1) + "^" + "~" * max(0, self.column_end - self.column - 1)
        return text


class SnapshotError(ValueError):
    """A snapshot the instance refused (the reason says why); the instance is unchanged."""
