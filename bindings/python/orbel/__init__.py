"""Orbel: compile programs for the Orbel virtual CPU and run them.

>>> import orbel
>>> cpu = orbel.Cpu(orbel.compile("var {[a]}\\nset u[a] 42\\nout u[a]\\n"))
>>> seen = []
>>> cpu.on_port(0, lambda call: seen.append(call[0]))
>>> cpu.run().reason
<EndReason.PROGRAM: 1>
>>> seen
[42]

See docs/python.md.
"""

from __future__ import annotations

import atexit
import enum
import struct
from typing import Any, Callable, List, NamedTuple, Optional, Sequence, Union

from . import _orbel
from ._errors import CompileError, SnapshotError
from ._orbel import CpuState, PortCall

__all__ = [
    "CompileError", "Cpu", "CpuState", "Direction", "EndReason", "HANDLER_ERROR_TRAP", "PortCall",
    "RunInfo", "Snapshot", "SnapshotError", "State", "as_float", "as_int", "compile", "engines",
    "listing", "validate", "__version__",
]

__version__: str = _orbel.version()

# The trap code of a run ended by a handler that raised.
HANDLER_ERROR_TRAP: int = _orbel.HANDLER_ERROR_TRAP

Image = Union[bytes, bytearray, memoryview]
Handler = Callable[[PortCall], Any]


class State(enum.IntEnum):
    IDLE = 0
    RUNNING = 1
    PAUSED = 2


class EndReason(enum.IntEnum):
    """How a run (or step) ended."""
    NONE = 0
    PROGRAM = 1
    EXIT = 2
    PAUSED = 3
    CALL_STACK_FULL = 4
    DATA_STACK_FULL = 5
    BUDGET = 6
    BREAKPOINT = 7
    RESET = 8
    STEP = 9
    TRAP = 10
    MEMORY_LIMIT = 11

    @property
    def label(self) -> str:
        """The runtime's short name: "end of program", "trap", ..."""
        return _orbel.end_reason_name(int(self))


class Direction(enum.IntEnum):
    IN = 0
    OUT = 1


class RunInfo(NamedTuple):
    """How and where the last run ended."""
    state: State
    reason: EndReason
    pc: int
    exit_value: int   # the exit's operand, or the trap's code
    executed: int     # instructions the run executed (counted while a budget is set)

    @property
    def trap_code(self) -> Optional[int]:
        return self.exit_value if self.reason == EndReason.TRAP else None

    @property
    def finished(self) -> bool:
        """True when the program ended by itself (end of program or exit)."""
        return self.reason in (EndReason.PROGRAM, EndReason.EXIT)


def _run_info(raw: tuple) -> RunInfo:
    state, reason, pc, exit_value, executed = raw
    return RunInfo(State(state), EndReason(reason), pc, exit_value, executed)


class Snapshot:
    """A saved program state: bytes that Cpu.restore validates completely.

    Picklable. Unpickling, like any pickle, runs code named by the data:
    unpickle snapshots only from sources you trust (the bytes themselves are
    checked on restore; pass ``Snapshot(data)`` from an untrusted source).
    """

    __slots__ = ("data",)

    def __init__(self, data: Union[bytes, bytearray, memoryview]) -> None:
        self.data = bytes(data)

    def __bytes__(self) -> bytes:
        return self.data

    def __len__(self) -> int:
        return len(self.data)

    def __eq__(self, other: object) -> bool:
        return isinstance(other, Snapshot) and other.data == self.data

    def __hash__(self) -> int:
        return hash(self.data)

    def __reduce__(self):
        return (Snapshot, (self.data,))

    def __repr__(self) -> str:
        return f"<orbel.Snapshot of {len(self.data)} bytes>"


def compile(source: str, optimize: bool = False) -> bytes:  # noqa: A001 (the package's verb)
    """The image of ``source`` (optimized if asked); raises CompileError."""
    return _orbel.compile(source, optimize)


def listing(source: str, optimize: bool = False) -> str:
    """The compiler's assembly listing of ``source``; raises CompileError."""
    return _orbel.listing(source, optimize)


def validate(image: Image) -> Optional[str]:
    """None when the runtime would load ``image`` as it is, else the reason."""
    return _orbel.validate(image)


def engines() -> List[str]:
    """The engines this runtime has, best last ("reference", "threaded", "jit")."""
    return _orbel.engines()


def as_int(cell: int) -> int:
    """A 32-bit register cell read as a signed integer."""
    return cell - (1 << 32) if cell & 0x80000000 else cell


def as_float(cell: int) -> float:
    """A 32-bit register cell read as a single-precision float."""
    return struct.unpack("<f", struct.pack("<I", cell & 0xFFFFFFFF))[0]


class Cpu(_orbel._Cpu):
    """A VirtualCpu instance with its worker thread.

    ``Cpu(image, engine=None)`` loads ``image`` (bytes from compile(), or
    an image file's contents); a malformed image raises ValueError with the
    validator's reason. ``engine`` picks "reference", "threaded" or "jit".
    Use it as a context manager, or call close(), to free it at once.
    """

    def on_port(self, port: int, handler: Optional[Handler] = None):
        """Installs ``handler`` for ``port`` (0..254); remove_port() removes it.

        Without a handler, returns a decorator::

            @cpu.on_port(4)
            def read(call):
                return 42          # written to the first operand

        The handler gets a PortCall (``call.port``, ``call.direction``,
        ``call[0]``.. the operand cells, ``call.trap(code)``) and may return
        None, an int, a float, or a sequence of them for the operands in
        order. An exception it raises ends the run with a trap
        (HANDLER_ERROR_TRAP) and is raised again by run() or wait().
        Handlers may be replaced at any time, also while a program runs.
        """
        port = _port_number(port)
        if handler is None:
            def install(function: Handler) -> Handler:
                self._on_port(port, function)
                return function
            return install
        self._on_port(port, handler)
        return None

    def remove_port(self, port: int) -> None:
        self._on_port(_port_number(port), None)

    def run(self, budget: Optional[int] = None, timeout: Optional[float] = None) -> RunInfo:
        """Starts the program (resumes it when paused) and waits for its end.

        ``budget``: at most that many instructions (None: no limit). ``timeout``
        in seconds: when it passes the run is paused (reason PAUSED; run()
        again continues). Ctrl-C pauses the run and raises KeyboardInterrupt.
        An exception raised by a port handler is raised here.
        """
        return _run_info(self._run(budget, timeout))

    @property
    def info(self) -> RunInfo:
        return _run_info(self._info())

    @property
    def pc(self) -> int:
        return self.state.pc

    def register(self, number: int) -> int:
        return self.registers(number, 1)[0]

    def set_register(self, number: int, value: Union[int, float]) -> None:
        self.set_registers(number, [value])

    def snapshot(self) -> Snapshot:
        """The program state of the stopped instance (see Snapshot)."""
        return Snapshot(self._snapshot())

    def restore(self, snapshot: Union[Snapshot, bytes, bytearray, memoryview]) -> None:
        """Restores a snapshot taken from the same program; the instance is then
        idle at the snapshot's pc, and run() continues. Refused with
        SnapshotError (instance unchanged) when the snapshot does not fit."""
        data = snapshot.data if isinstance(snapshot, Snapshot) else bytes(snapshot)
        try:
            self._restore(data)
        except ValueError as error:
            raise SnapshotError(str(error).removeprefix("orbel::Cpu::restore: ")) from None

    def __enter__(self) -> "Cpu":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def __repr__(self) -> str:
        if self.closed:
            return "<orbel.Cpu closed>"
        return f"<orbel.Cpu {self.engine} {self.info.state.name.lower()}>"


def _port_number(port: int) -> int:
    if not isinstance(port, int) or not 0 <= port <= 254:
        raise ValueError(f"a port is 0 to 254, not {port!r}")
    return port


# Instances still running when the interpreter exits are stopped first, so
# that no worker calls into an interpreter that is going away.
atexit.register(_orbel._stop_all_for_exit)
