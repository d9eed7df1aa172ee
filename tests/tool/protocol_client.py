"""A client for tools that speak JSON-RPC framing over standard input and
output (a header block with Content-Length, an empty line, a JSON body), as
the debug adapter and language server protocols frame their messages.

It starts the tool, sends messages, and collects what the tool sends on a
reader thread, so that a test can wait for a response or an event with a
time limit. `check_shape` checks that a message has the fields a protocol
requires, with the types it requires.
"""

import json
import queue
import subprocess
import threading
import time


class ProtocolError(AssertionError):
    pass


class ProtocolClient:
    def __init__(self, command, cwd=None, timeout=20.0):
        self.timeout = timeout
        self.process = subprocess.Popen(command, cwd=cwd, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
        self.received = []          # every message, in order
        self._backlog = []          # received, not yet taken by wait_for
        self._incoming = queue.Queue()
        self._reader = threading.Thread(target=self._read_all, daemon=True)
        self._reader.start()
        self._stderr = []
        self._stderr_reader = threading.Thread(target=lambda: self._stderr.append(self.process.stderr.read()),
                                               daemon=True)
        self._stderr_reader.start()

    # ---- framing -----------------------------------------------------------

    def send(self, message):
        body = json.dumps(message).encode("utf-8")
        self.send_raw(b"Content-Length: %d\r\n\r\n" % len(body) + body)

    def send_raw(self, data):
        self.process.stdin.write(data)
        self.process.stdin.flush()

    def _read_message(self):
        stream = self.process.stdout
        length = None
        while True:
            line = stream.readline()
            if not line:
                return None
            if not line.endswith(b"\r\n"):
                raise ProtocolError("a header line not ended by CR LF: %r" % line)
            line = line[:-2]
            if not line:
                break
            name, _, value = line.partition(b":")
            if name.strip().lower() == b"content-length":
                length = int(value.strip())
        if length is None:
            raise ProtocolError("a message without Content-Length")
        body = stream.read(length)
        if len(body) != length:
            raise ProtocolError("the stream ended inside a message body")
        return json.loads(body.decode("utf-8"))

    def _read_all(self):
        try:
            while True:
                message = self._read_message()
                if message is None:
                    break
                self._incoming.put(message)
        except Exception as error:  # reported to the waiting test
            self._incoming.put(error)
        self._incoming.put(None)

    # ---- waiting -----------------------------------------------------------

    def next_message(self, timeout=None):
        try:
            message = self._incoming.get(timeout=timeout or self.timeout)
        except queue.Empty:
            raise ProtocolError("no message within %.0f s; so far: %s" % (timeout or self.timeout,
                                                                          self.received[-5:]))
        if isinstance(message, Exception):
            raise message
        if message is None:
            raise ProtocolError("the tool closed its output; stderr: %s" % self.stderr())
        self.received.append(message)
        return message

    def wait_for(self, predicate, what, timeout=None):
        """The first message not yet taken that fits, in the order they came;
        the others stay for later calls."""
        for index, message in enumerate(self._backlog):
            if predicate(message):
                return self._backlog.pop(index)
        deadline = time.monotonic() + (timeout or self.timeout)
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise ProtocolError("no %s in time; last messages: %s" % (what, self.received[-8:]))
            message = self.next_message(left)
            if predicate(message):
                return message
            self._backlog.append(message)

    def stderr(self):
        return b"".join(self._stderr).decode("utf-8", "replace")

    def close(self, timeout=None):
        try:
            self.process.stdin.close()
        except BrokenPipeError:
            pass
        try:
            status = self.process.wait(timeout=timeout or self.timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            raise ProtocolError("the tool did not end after its input closed")
        self._reader.join(self.timeout)
        self._stderr_reader.join(self.timeout)
        self.process.stdout.close()
        self.process.stderr.close()
        return status


# ---- shapes -------------------------------------------------------------------

def _type_name(kind):
    return kind.__name__ if isinstance(kind, type) else str(kind)


def check_shape(value, shape, where="message"):
    """Checks `value` against `shape`: a dict of field name to type (or
    nested shape, or [shape] for an array of them); a name ending in '?' is
    optional. bool is not taken for int (JSON true is no number)."""
    if isinstance(shape, list):
        if not isinstance(value, list):
            raise ProtocolError("%s: an array expected, got %r" % (where, value))
        for index, item in enumerate(value):
            check_shape(item, shape[0], "%s[%d]" % (where, index))
        return
    if isinstance(shape, dict):
        if not isinstance(value, dict):
            raise ProtocolError("%s: an object expected, got %r" % (where, value))
        for name, kind in shape.items():
            optional = name.endswith("?")
            key = name.rstrip("?")
            if key not in value:
                if optional:
                    continue
                raise ProtocolError("%s: the required field '%s' is missing in %r" % (where, key, value))
            check_shape(value[key], kind, where + "." + key)
        return
    kinds = shape if isinstance(shape, tuple) else (shape,)
    for kind in kinds:
        if kind is int and isinstance(value, int) and not isinstance(value, bool):
            return
        if kind is float and isinstance(value, (int, float)) and not isinstance(value, bool):
            return
        if kind is not int and kind is not float and isinstance(value, kind):
            return
    raise ProtocolError("%s: %s expected, got %r" % (where, " or ".join(_type_name(k) for k in kinds), value))
