"""`orbel dap` driven through whole debugging sessions by a scripted client.
Every message the adapter sends is checked for the fields the Debug Adapter
Protocol (version 1.70) requires, with their types.

Run as: dap_test.py ORBEL_TOOL CASES_DIR
"""

import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from protocol_client import ProtocolClient, ProtocolError, check_shape  # noqa: E402

ORBEL = sys.argv[1] if len(sys.argv) > 1 else "orbel"
CASES = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), "debug")

SOURCE = {"name?": str, "path?": str}
BREAKPOINT = {"id?": int, "verified": bool, "message?": str, "line?": int, "source?": SOURCE,
              "instructionReference?": str}
VARIABLE = {"name": str, "value": str, "type?": str, "variablesReference": int, "indexedVariables?": int,
            "evaluateName?": str}
# The body each response and event must have (None: no body needed).
RESPONSE_BODIES = {
    "initialize": {"supportsConfigurationDoneRequest?": bool, "supportsFunctionBreakpoints?": bool,
                   "supportsInstructionBreakpoints?": bool, "supportsConditionalBreakpoints?": bool,
                   "supportsSetVariable?": bool, "supportsStepBack?": bool, "supportsDisassembleRequest?": bool,
                   "supportsSteppingGranularity?": bool, "supportsTerminateRequest?": bool},
    "setBreakpoints": {"breakpoints": [BREAKPOINT]},
    "setFunctionBreakpoints": {"breakpoints": [BREAKPOINT]},
    "setInstructionBreakpoints": {"breakpoints": [BREAKPOINT]},
    "threads": {"threads": [{"id": int, "name": str}]},
    "stackTrace": {"stackFrames": [{"id": int, "name": str, "line": int, "column": int, "source?": SOURCE,
                                    "instructionPointerReference?": str}],
                   "totalFrames?": int},
    "scopes": {"scopes": [{"name": str, "variablesReference": int, "expensive": bool}]},
    "variables": {"variables": [VARIABLE]},
    "evaluate": {"result": str, "variablesReference": int, "indexedVariables?": int},
    "setVariable": {"value": str, "type?": str, "variablesReference?": int},
    "continue": {"allThreadsContinued?": bool},
    "disassemble": {"instructions": [{"address": str, "instruction": str, "line?": int, "symbol?": str,
                                      "location?": SOURCE, "presentationHint?": str}]},
}
EVENT_BODIES = {
    "initialized": None,
    "stopped": {"reason": str, "threadId?": int, "description?": str, "text?": str, "allThreadsStopped?": bool,
                "hitBreakpointIds?": [int]},
    "output": {"output": str, "category?": str},
    "exited": {"exitCode": int},
    "terminated": None,
}
STOP_REASONS = {"step", "breakpoint", "exception", "pause", "entry", "goto", "function breakpoint",
                "data breakpoint", "instruction breakpoint"}


def check_every_message(messages):
    for message in messages:
        check_shape(message, {"seq": int, "type": str})
        if message["type"] == "response":
            check_shape(message, {"request_seq": int, "success": bool, "command": str, "message?": str})
            body = RESPONSE_BODIES.get(message["command"])
            if message["success"] and body is not None:
                check_shape(message.get("body"), body, "response to " + message["command"])
        elif message["type"] == "event":
            check_shape(message, {"event": str})
            if message["event"] not in EVENT_BODIES:
                raise ProtocolError("an event the client does not know: %r" % message)
            body = EVENT_BODIES[message["event"]]
            if body is not None:
                check_shape(message.get("body"), body, message["event"] + " event")
            if message["event"] == "stopped" and message["body"]["reason"] not in STOP_REASONS:
                raise ProtocolError("a stop reason the protocol does not name: %r" % message)
        else:
            raise ProtocolError("a message that is neither response nor event: %r" % message)
    seqs = [message["seq"] for message in messages]
    if seqs != sorted(seqs) or len(set(seqs)) != len(seqs):
        raise ProtocolError("sequence numbers not increasing: %s" % seqs)


class Session:
    """One adapter process and the requests of a test."""

    def __init__(self, folder):
        self.client = ProtocolClient([ORBEL, "dap"], cwd=folder)
        self.seq = 0

    def request(self, command, arguments=None, success=True):
        self.seq += 1
        message = {"seq": self.seq, "type": "request", "command": command}
        if arguments is not None:
            message["arguments"] = arguments
        self.client.send(message)
        response = self.client.wait_for(lambda m: m.get("type") == "response" and m.get("request_seq") == self.seq,
                                        "response to " + command)
        if response["command"] != command or response["success"] != success:
            raise ProtocolError("%s: unexpected response %r" % (command, response))
        return response.get("body", {})

    def event(self, name, timeout=None):
        return self.client.wait_for(lambda m: m.get("type") == "event" and m.get("event") == name,
                                    name + " event", timeout).get("body", {})

    def stopped(self, reason, timeout=None):
        body = self.event("stopped", timeout)
        if body["reason"] != reason:
            raise ProtocolError("stopped for %r, not %r" % (body, reason))
        return body

    def top_frame(self):
        return self.request("stackTrace", {"threadId": 1})["stackFrames"][0]

    def scope_variables(self, name_start):
        scopes = self.request("scopes", {"frameId": 1})["scopes"]
        reference = next(s["variablesReference"] for s in scopes if s["name"].startswith(name_start))
        return {v["name"]: v for v in self.request("variables", {"variablesReference": reference})["variables"]}

    def start(self, program, **launch):
        self.request("initialize", {"adapterID": "orbel", "linesStartAt1": True, "columnsStartAt1": True})
        self.request("launch", dict(program=program, **launch))
        self.event("initialized")

    def finish(self):
        self.request("disconnect", {})
        status = self.client.close()
        check_every_message(self.client.received)
        return status


class DebugAdapterTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp()
        for name in os.listdir(CASES):
            if name.endswith(".orb"):
                shutil.copy(os.path.join(CASES, name), self.folder)
        self.source = os.path.join(self.folder, "squares.orb")

    def tearDown(self):
        shutil.rmtree(self.folder)

    def test_full_session(self):
        s = Session(self.folder)
        capabilities = s.request("initialize", {"adapterID": "orbel"})
        self.assertIs(capabilities["supportsStepBack"], False)
        self.assertIs(capabilities["supportsConfigurationDoneRequest"], True)
        s.request("launch", {"program": self.source})
        s.event("initialized")
        lines = s.request("setBreakpoints", {"source": {"path": self.source},
                                             "breakpoints": [{"line": 20}, {"line": 99}]})["breakpoints"]
        self.assertEqual([(b["verified"], b.get("line")) for b in lines], [(True, 20), (False, None)])
        functions = s.request("setFunctionBreakpoints", {"breakpoints": [{"name": "square", "condition": "u[k] == 2"},
                                                                          {"name": "nothere"}]})["breakpoints"]
        self.assertEqual([b["verified"] for b in functions], [True, False])
        self.assertEqual(s.request("setInstructionBreakpoints", {"breakpoints": []})["breakpoints"], [])
        s.request("configurationDone")
        stop = s.stopped("breakpoint")
        self.assertEqual(stop["hitBreakpointIds"], [lines[0]["id"]])
        self.assertEqual(s.request("threads")["threads"], [{"id": 1, "name": "program"}])
        frame = s.top_frame()
        self.assertEqual((frame["name"], frame["line"], frame["source"]["path"]), ("(top level)", 20, self.source))
        # The line breakpoint goes; the procedure's stops where its condition holds.
        s.request("setBreakpoints", {"source": {"path": self.source}, "breakpoints": []})
        s.request("continue", {"threadId": 1})
        stop = s.stopped("breakpoint")
        self.assertEqual(stop["hitBreakpointIds"], [functions[0]["id"]])
        frames = s.request("stackTrace", {"threadId": 1})["stackFrames"]
        self.assertEqual([(f["name"], f["line"]) for f in frames], [("square", 7), ("(top level)", 19)])
        unsigned = s.scope_variables("u")
        self.assertEqual(unsigned["k"]["value"], "2")
        self.assertNotIn("x", unsigned)
        self.assertEqual(s.scope_variables("f")["x"]["value"], "0")
        # The array behind the handle in a.
        array = s.request("variables", {"variablesReference": unsigned["a"]["variablesReference"]})["variables"]
        self.assertEqual([(v["name"], v["value"]) for v in array],
                         [("[0]", "0"), ("[1]", "1"), ("[2]", "0"), ("[3]", "0"), ("[4]", "0")])
        self.assertEqual(unsigned["a"]["indexedVariables"], 5)
        temporaries = s.scope_variables("compiler")
        self.assertEqual(len(temporaries), 1)
        stacks = s.scope_variables("stacks")
        calls = s.request("variables", {"variablesReference": stacks["call stack"]["variablesReference"]})
        self.assertEqual([v["value"] for v in calls["variables"]], ["squares.orb:19 (address 128)".replace(
            "squares.orb", self.source)])
        self.assertEqual(s.request("evaluate", {"expression": "u[k] * 10 + 1", "frameId": 1})["result"], "21")
        self.assertEqual(s.request("evaluate", {"expression": "a[0..2]", "context": "watch"})["result"], "{0, 1, 0}")
        s.request("evaluate", {"expression": "u[nothere]", "context": "watch"}, success=False)
        self.assertEqual(s.request("setVariable", {"variablesReference": 1, "name": "total", "value": "70 + 7"})
                         ["value"], "77")
        self.assertEqual(s.request("evaluate", {"expression": "total", "context": "hover"})["result"], "u 77")
        # Steps: a brace expression is one line; out of the procedure; into the next line.
        s.request("next", {"threadId": 1})
        s.stopped("step")
        self.assertEqual(s.top_frame()["line"], 8)
        s.request("next", {"threadId": 1})
        s.stopped("step")
        self.assertEqual(s.top_frame()["line"], 9)
        s.request("stepOut", {"threadId": 1})
        s.stopped("step")
        frame = s.top_frame()
        self.assertEqual((frame["name"], frame["line"]), ("(top level)", 19))
        s.request("stepIn", {"threadId": 1})
        s.stopped("step")
        self.assertEqual(s.top_frame()["line"], 20)
        s.request("next", {"threadId": 1, "granularity": "instruction"})
        s.stopped("step")
        frame = s.top_frame()
        self.assertEqual(frame["line"], 21)
        listing = s.request("disassemble", {"memoryReference": frame["instructionPointerReference"],
                                            "instructionOffset": -1, "instructionCount": 3})["instructions"]
        self.assertEqual([(i["address"], i["instruction"]) for i in listing],
                         [("0x88", "aset  u[r0] u[r3] u[r2]"), ("0x98", "inc   u[r2]"), ("0xa0", "cmp   u[r1]")])
        whole = s.request("disassemble", {"memoryReference": "0x0", "instructionCount": 3})["instructions"]
        self.assertEqual([i.get("symbol") for i in whole], [None, "square", None])
        padded = s.request("disassemble", {"memoryReference": "0x0", "instructionOffset": -2,
                                           "instructionCount": 3})["instructions"]
        self.assertEqual([i.get("presentationHint") for i in padded], ["invalid", "invalid", None])
        s.request("pause", {"threadId": 1})
        s.request("setFunctionBreakpoints", {"breakpoints": []})
        s.request("continue", {"threadId": 1})
        self.assertEqual(s.event("exited")["exitCode"], 0)
        s.event("terminated")
        output = "".join(m["body"]["output"] for m in s.client.received
                         if m.get("event") == "output" and m["body"].get("category") == "stdout")
        self.assertEqual(output, "5\n")
        s.request("stackTrace", {"threadId": 1}, success=False)
        self.assertEqual(s.finish(), 0)

    def test_entry_exit_status_and_full_stack(self):
        s = Session(self.folder)
        s.start(os.path.join(self.folder, "calls.orb"), stopOnEntry=True)
        s.request("configurationDone")
        s.stopped("entry")
        self.assertEqual(s.top_frame()["line"], 4)
        s.request("continue", {"threadId": 1})
        self.assertEqual(s.event("exited")["exitCode"], 4)
        self.assertEqual(s.finish(), 0)

        # 16 Mi pushes: a second or so in a plain build, minutes under the
        # sanitizers, whose builds skip it.
        if not os.environ.get("ORBEL_SKIP_FULL_STACKS"):
            s = Session(self.folder)
            s.start(os.path.join(self.folder, "stack_full.orb"))
            s.request("configurationDone")
            stop = s.stopped("exception", timeout=100)
            self.assertEqual(stop["description"], "data stack full")
            s.request("continue", {"threadId": 1})
            self.assertEqual(s.event("exited")["exitCode"], 6)
            self.assertEqual(s.finish(), 0)

        # The same program under a memory limit stops at the limit first.
        s = Session(self.folder)
        s.start(os.path.join(self.folder, "stack_full.orb"), memoryLimit=65536)
        s.request("configurationDone")
        self.assertEqual(s.stopped("exception")["description"], "memory limit reached")
        s.request("next", {"threadId": 1})
        self.assertEqual(s.event("exited")["exitCode"], 8)
        self.assertEqual(s.finish(), 0)

    def test_pause_stops_a_running_program_and_the_console_runs_commands(self):
        endless = os.path.join(self.folder, "endless.orb")
        with open(endless, "w") as out:
            out.write("var {[a]}\n    set u[a] 7\n    out u[a]\n@@:\n    inc u[a]\n    jmp l[@b]\n")
        s = Session(self.folder)
        s.start(endless)
        s.request("configurationDone")
        # The program's output shows while it runs.
        s.client.wait_for(lambda m: m.get("event") == "output" and m["body"] == {"category": "stdout", "output": "7\n"},
                          "the program's output")
        s.request("pause", {"threadId": 1})
        s.stopped("pause")
        self.assertIn(s.top_frame()["line"], (5, 6))
        # A console line that is no expression is a debugger command.
        s.request("evaluate", {"expression": "break 6", "context": "repl"})
        s.client.wait_for(lambda m: m.get("event") == "output" and "breakpoint 1 set at" in m["body"]["output"],
                          "the command's output")
        s.request("continue", {"threadId": 1})
        s.stopped("breakpoint")
        self.assertEqual(s.top_frame()["line"], 6)
        s.request("terminate")
        s.event("terminated")
        self.assertEqual(s.finish(), 0)

    def test_requests_before_launch_and_bad_launches_fail_with_a_message(self):
        s = Session(self.folder)
        s.request("initialize", {"adapterID": "orbel"})
        s.request("stackTrace", {"threadId": 1}, success=False)
        s.request("setBreakpoints", {"source": {"path": self.source}, "breakpoints": [{"line": 1}]}, success=False)
        s.request("launch", {}, success=False)
        s.request("launch", {"program": os.path.join(self.folder, "missing.orb")}, success=False)
        s.request("launch", {"program": self.source, "engine": "frob"}, success=False)
        # None of them launched anything: one that works still can.
        s.request("launch", {"program": self.source})
        s.event("initialized")
        s.request("stepBack", {"threadId": 1}, success=False)
        self.assertEqual(s.finish(), 0)

    def test_arguments_of_the_wrong_type_fail_the_request_and_the_adapter_goes_on(self):
        s = Session(self.folder)
        s.request("initialize", {"adapterID": "orbel"})
        # A launch refused so launches nothing: the next one is the first.
        for wrong in ({"optimize": "yes"}, {"memoryLimit": "1k"}, {"stopOnEntry": 1}, {"input": 4}):
            s.request("launch", dict(wrong, program=self.source), success=False)
        s.request("launch", {"program": self.source, "stopOnEntry": True})
        s.event("initialized")
        s.request("setBreakpoints", {"source": {"path": self.source}, "breakpoints": [{"line": "two"}]},
                  success=False)
        s.request("configurationDone")
        s.stopped("entry")
        s.request("stackTrace", {"threadId": 1, "levels": "all"}, success=False)
        s.request("variables", {"variablesReference": "1"}, success=False)
        self.assertEqual(s.top_frame()["line"], 4)  # the jmp to main
        self.assertEqual(s.finish(), 0)

    def test_a_broken_frame_ends_the_adapter(self):
        client = ProtocolClient([ORBEL, "dap"], cwd=self.folder)
        client.send_raw(b"Content-Length: x\r\n\r\n{}")
        self.assertEqual(client.close(), 0)
        self.assertIn("bad Content-Length", client.stderr())


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
