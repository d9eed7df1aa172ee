"""`orbel lsp` driven by a scripted client. Every message the server sends is
checked for the fields the Language Server Protocol (version 3.17) requires,
with their types.

Run as: lsp_test.py ORBEL_TOOL DOCS_DIR
"""

import os
import re
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from protocol_client import ProtocolClient, ProtocolError, check_shape  # noqa: E402

ORBEL = sys.argv[1] if len(sys.argv) > 1 else "orbel"
DOCS = sys.argv[2] if len(sys.argv) > 2 else os.path.join(os.path.dirname(__file__), "..", "..", "docs")

POSITION = {"line": int, "character": int}
RANGE = {"start": POSITION, "end": POSITION}
LOCATION = {"uri": str, "range": RANGE}
DIAGNOSTIC = {"range": RANGE, "severity?": int, "code?": (int, str), "source?": str, "message": str}
MARKUP = {"kind": str, "value": str}
# The result each request must have (a list: any of these shapes; None: null allowed).
CAPABILITIES = {
    "positionEncoding?": str,
    "textDocumentSync?": (int, dict),
    "hoverProvider?": (bool, dict),
    "definitionProvider?": (bool, dict),
    "referencesProvider?": (bool, dict),
    "documentSymbolProvider?": (bool, dict),
    "completionProvider?": {"triggerCharacters?": [str], "resolveProvider?": bool},
    "semanticTokensProvider?": {"legend": {"tokenTypes": [str], "tokenModifiers": [str]}, "full?": (bool, dict),
                                "range?": (bool, dict)},
}
RESULTS = {
    "initialize": [{"capabilities": CAPABILITIES, "serverInfo?": {"name": str, "version?": str}}],
    "shutdown": [None],
    "textDocument/hover": [{"contents": MARKUP, "range?": RANGE}, None],
    "textDocument/definition": [LOCATION, [LOCATION], None],
    "textDocument/references": [[LOCATION], None],
    "textDocument/documentSymbol": [[{"name": str, "detail?": str, "kind": int, "range": RANGE,
                                      "selectionRange": RANGE}], None],
    "textDocument/completion": [[{"label": str, "kind?": int, "detail?": str, "documentation?": (str, dict)}],
                                {"isIncomplete": bool, "items": list}, None],
    "textDocument/semanticTokens/full": [{"resultId?": str, "data": [int]}, None],
}
NOTIFICATIONS = {
    "textDocument/publishDiagnostics": {"uri": str, "version?": int, "diagnostics": [DIAGNOSTIC]},
}
SYMBOL_FUNCTION, SYMBOL_CONSTANT, SYMBOL_KEY = 12, 14, 20
ERROR, WARNING = 1, 2
URI = "file:///work/sum.orb"


def check_every_message(messages, methods):
    """`methods`: the method of each request id the client sent."""
    for message in messages:
        check_shape(message, {"jsonrpc": str})
        if message["jsonrpc"] != "2.0":
            raise ProtocolError("not JSON-RPC 2.0: %r" % message)
        if "method" in message:
            check_shape(message, {"method": str})
            if message["method"] not in NOTIFICATIONS or "id" in message:
                raise ProtocolError("a message the client does not expect: %r" % message)
            check_shape(message.get("params"), NOTIFICATIONS[message["method"]], message["method"])
            for diagnostic in message["params"]["diagnostics"]:
                if diagnostic.get("severity") not in (None, 1, 2, 3, 4):
                    raise ProtocolError("a severity the protocol does not name: %r" % diagnostic)
            continue
        check_shape(message, {"id": (int, str, type(None))})
        if ("result" in message) == ("error" in message):
            raise ProtocolError("a response needs a result or an error, not both: %r" % message)
        if "error" in message:
            check_shape(message["error"], {"code": int, "message": str}, "error")
            continue
        shapes = RESULTS[methods[message["id"]]]
        failures = []
        for shape in shapes:
            try:
                if shape is None:
                    if message["result"] is not None:
                        raise ProtocolError("not null")
                else:
                    check_shape(message["result"], shape, "result of " + methods[message["id"]])
                return_ok = True
            except ProtocolError as failure:
                failures.append(str(failure))
                return_ok = False
            if return_ok:
                break
        else:
            raise ProtocolError("; ".join(failures))


def reference_section(mnemonic):
    with open(os.path.join(DOCS, "instructions.md"), encoding="utf-8") as reference:
        text = reference.read()
    match = re.search(r"\n### `%s`\n(.*?)\n#" % re.escape(mnemonic), text, re.S)
    return match.group(1).strip()


class Server:
    def __init__(self, test):
        self.client = ProtocolClient([ORBEL, "lsp"])
        self.methods = {}
        self.next_id = 1
        test.addCleanup(self.finish)

    def request(self, method, params=None):
        request_id = self.next_id
        self.next_id += 1
        self.methods[request_id] = method
        message = {"jsonrpc": "2.0", "id": request_id, "method": method}
        if params is not None:
            message["params"] = params
        self.client.send(message)
        return self.client.wait_for(lambda m: m.get("id") == request_id and "method" not in m, method)

    def result(self, method, params=None):
        response = self.request(method, params)
        if "error" in response:
            raise ProtocolError("%s failed: %r" % (method, response))
        return response["result"]

    def notify(self, method, params):
        self.client.send({"jsonrpc": "2.0", "method": method, "params": params})

    def start(self, capabilities=None):
        result = self.result("initialize", {"processId": None, "rootUri": None,
                                            "capabilities": capabilities or {}})
        self.legend = result["capabilities"]["semanticTokensProvider"]["legend"]["tokenTypes"]
        self.notify("initialized", {})
        return result

    def open(self, text, uri=URI, version=1):
        self.notify("textDocument/didOpen", {"textDocument": {"uri": uri, "languageId": "orbel",
                                                              "version": version, "text": text}})
        return self.diagnostics(version, uri)

    def change(self, text, version, uri=URI):
        self.notify("textDocument/didChange", {"textDocument": {"uri": uri, "version": version},
                                               "contentChanges": [{"text": text}]})

    def diagnostics(self, version, uri=URI):
        return self.client.wait_for(
            lambda m: m.get("method") == "textDocument/publishDiagnostics" and m["params"]["uri"] == uri
            and m["params"].get("version") == version, "diagnostics of version %d" % version)["params"]["diagnostics"]

    def at(self, method, line, character, **extra):
        params = {"textDocument": {"uri": URI}, "position": {"line": line, "character": character}}
        params.update(extra)
        return self.result(method, params)

    def finish(self):
        if self.client.process.poll() is None:
            self.request("shutdown")
            self.notify("exit", None)
            status = self.client.close()
            if status != 0:
                raise ProtocolError("exit after shutdown: status %d" % status)
        check_every_message(self.client.received, self.methods)


def decode_tokens(data):
    """(line, start, length, type index, modifiers) of each token."""
    tokens, line, start = [], 0, 0
    for k in range(0, len(data), 5):
        delta_line, delta_start, length, kind, modifiers = data[k:k + 5]
        line += delta_line
        start = start + delta_start if delta_line == 0 else delta_start
        tokens.append((line, start, length, kind, modifiers))
    return tokens


def span(diagnostic):
    r = diagnostic["range"]
    return (r["start"]["line"], r["start"]["character"], r["end"]["line"], r["end"]["character"])


PROGRAM = """\
def limit 5
var {[n], [s]}
set u[n] limit
set u[s] 0
loop:
add u[s] u[n]
dec u[n]
cmp 0
jne u[n] l[loop]
jmp l[main]
proc twice {[x]}
push {u[x] * 2}
ret 0
main:
push u[s]
call l[twice]
pop u[s]
@@:
itf f[s] f[s]
cmp 0
je u[s] l[@b]
out u[s]
"""


class DiagnosticsTest(unittest.TestCase):
    def test_errors_have_their_ranges_and_clear_when_mended(self):
        server = Server(self)
        server.start()
        broken = PROGRAM.replace("dec u[n]", "frob u[n]").replace("jmp l[main]", "jmp main") \
                        .replace("ret 0", "ret")
        diagnostics = server.open(broken)
        # Every error of the document, not only the first: the line at fault
        # is left out and the rest loaded again.
        self.assertEqual([(d["severity"], span(d)) for d in diagnostics],
                         [(ERROR, (6, 0, 6, 4)), (ERROR, (9, 4, 9, 8)), (ERROR, (12, 0, 12, 3))])
        self.assertIn("frob", diagnostics[0]["message"])
        self.assertIn("l[main]", diagnostics[1]["message"])
        server.change(PROGRAM, 2)
        self.assertEqual(server.diagnostics(2), [])

    def test_recovery_stops_at_a_declaration_whose_loss_would_cascade(self):
        server = Server(self)
        server.start()
        diagnostics = server.open("var {[a], [b]\nset u[a] 1\nout u[b]\nfrob 1\n")
        self.assertEqual(len(diagnostics), 1, diagnostics)
        self.assertEqual(diagnostics[0]["range"]["start"]["line"], 0)

    def test_warnings_are_published_with_their_ranges_and_names(self):
        cases = [
            ("var {[a]}\nset u[a] 4294967297\nout u[a]\n", [(WARNING, (1, 9, 1, 19), "integer-range")]),
            ("var {[a]}\nset u[a] 1\nunused:\nout u[a]\n", [(WARNING, (2, 0, 2, 6), "unused-label")]),
            ("var {[y]}\nset u[y] 1\nout u[y]\nproc twice {[x]}\npush {u[x] * 2}\nret 0\n",
             [(WARNING, (3, 5, 3, 10), "fall-into-proc")]),
            # With an error, the text loaded again without the line at fault is
            # another program: its flow warnings (here a fall into the
            # procedure, once the jmp is left out) are not the document's.
            ("var {[y]}\njmp main\nproc twice {[x]}\npush {u[x] * 2}\nret 0\nmain:\nout u[y]\n",
             [(ERROR, (1, 4, 1, 8), 6)]),
            # A warning about its own line stays, also after an error.
            ("var {[a]}\nfrob 1\nset u[a] 4294967297\nout u[a]\n",
             [(ERROR, (1, 0, 1, 4), 2), (WARNING, (2, 9, 2, 19), "integer-range")]),
        ]
        server = Server(self)
        server.start()
        for version, (text, expected) in enumerate(cases, 1):
            with self.subTest(text=text):
                if version == 1:
                    diagnostics = server.open(text)
                else:
                    server.change(text, version)
                    diagnostics = server.diagnostics(version)
                self.assertEqual([(d["severity"], span(d), d["code"]) for d in diagnostics], expected)

    def test_a_burst_of_changes_is_compiled_once(self):
        server = Server(self)
        server.start()
        server.open(PROGRAM)
        body = b""
        for version in range(2, 7):
            text = PROGRAM + "frob %d\n" % version
            message = ('{"jsonrpc": "2.0", "method": "textDocument/didChange", "params": {"textDocument": '
                       '{"uri": "%s", "version": %d}, "contentChanges": [{"text": %s}]}}'
                       % (URI, version, __import__("json").dumps(text))).encode()
            body += b"Content-Length: %d\r\n\r\n" % len(message) + message
        server.client.send_raw(body)
        diagnostics = server.diagnostics(6)
        self.assertEqual(len(diagnostics), 1)
        self.assertIn("frob", diagnostics[0]["message"])
        server.result("textDocument/documentSymbol", {"textDocument": {"uri": URI}})
        versions = [m["params"].get("version") for m in server.client.received
                    if m.get("method") == "textDocument/publishDiagnostics"]
        self.assertEqual(versions, [1, 6])

    def test_columns_count_what_the_client_takes(self):
        # A comment of two characters and two of two and three UTF-8 bytes
        # (one UTF-16 unit each): its length depends on the encoding.
        for capabilities, encoding, length in (({}, "utf-16", 4),
                                               ({"general": {"positionEncodings": ["utf-8"]}}, "utf-8", 7)):
            with self.subTest(encoding=encoding):
                server = Server(self)
                result = server.start(capabilities)
                self.assertEqual(result["capabilities"]["positionEncoding"], encoding)
                server.open("var {[a]}\nout u[a] # \u00e9\u20ac\nfrob\n")
                tokens = decode_tokens(server.result("textDocument/semanticTokens/full",
                                                     {"textDocument": {"uri": URI}})["data"])
                comment = [t for t in tokens if server.legend[t[3]] == "comment"]
                self.assertEqual(comment, [(1, 9, length, server.legend.index("comment"), 0)])


class IncrementalChangeTest(unittest.TestCase):
    """Changes sent as ranges, applied in order, each to the text the one
    before left; positions count what the position encoding says."""

    def edit(self, server, version, edits):
        changes = [{"range": {"start": {"line": a, "character": b}, "end": {"line": c, "character": d}},
                    "text": text} for a, b, c, d, text in edits]
        server.notify("textDocument/didChange", {"textDocument": {"uri": URI, "version": version},
                                                 "contentChanges": changes})
        return server.diagnostics(version)

    def test_range_edits_change_the_text_the_server_compiles(self):
        # "x" stands after a character of four UTF-8 bytes and two UTF-16
        # units: at character 17 in UTF-16, 18 in UTF-8.
        for capabilities, x in (({}, 17), ({"general": {"positionEncodings": ["utf-8"]}}, 18)):
            steps = [
                ([(6, 0, 6, 3, "frob")], [((6, 0, 6, 4), "frob")], None),
                # Three edits in one change: the mnemonic back, the label renamed where
                # it is defined and where it is used.
                ([(6, 0, 6, 4, "dec"), (4, 0, 4, 4, "again"), (8, 11, 8, 15, "again")], [], ((8, 12), (4, 0, 4, 5))),
                # An insertion, then an edit after it on the same line that splits it.
                ([(3, 10, 3, 10, " # \U0001F600 x"), (3, x, 3, x + 1, "\nfrob")], [((4, 0, 4, 4), "frob")],
                 ((9, 12), (5, 0, 5, 5))),
                # A deletion across a line end: the text of the second step again.
                ([(3, 10, 4, 4, "")], [], ((8, 12), (4, 0, 4, 5))),
                # Past the last line: an insertion at the end of the text.
                ([(99, 0, 99, 0, "frob 2\n")], [((PROGRAM.count("\n"), 0, PROGRAM.count("\n"), 4), "frob")], None),
            ]
            with self.subTest(capabilities=capabilities):
                server = Server(self)
                result = server.start(capabilities)
                self.assertEqual(result["capabilities"]["textDocumentSync"]["change"], 2)
                server.open(PROGRAM)
                for version, (edits, expected, definition) in enumerate(steps, 2):
                    diagnostics = self.edit(server, version, edits)
                    self.assertEqual([span(d) for d in diagnostics], [where for where, _ in expected], edits)
                    for diagnostic, (_, word) in zip(diagnostics, expected):
                        self.assertIn(word, diagnostic["message"])
                    if definition:
                        (line, character), target = definition
                        found = server.at("textDocument/definition", line, character)
                        self.assertEqual(span(found), target, edits)


    def test_a_change_with_a_bad_range_changes_nothing(self):
        server = Server(self)
        server.start()
        server.open(PROGRAM)
        # The first edit is good, the second is not: neither is applied.
        server.notify("textDocument/didChange", {
            "textDocument": {"uri": URI, "version": 2},
            "contentChanges": [{"range": {"start": {"line": 6, "character": 0}, "end": {"line": 6, "character": 3}},
                                "text": "frob"},
                               {"range": {"start": {"line": 0, "character": -1}, "end": {"line": 0, "character": 0}},
                                "text": "x"}]})
        diagnostics = self.edit(server, 3, [(7, 0, 7, 3, "frob")])
        self.assertEqual([span(d) for d in diagnostics], [(7, 0, 7, 4)])


class NavigationTest(unittest.TestCase):
    def setUp(self):
        self.server = Server(self)
        self.server.start()
        self.assertEqual(self.server.open(PROGRAM), [])

    def test_hover(self):
        add = self.server.at("textDocument/hover", 5, 1)["contents"]
        self.assertEqual(add["kind"], "markdown")
        self.assertIn("`u u u`", add["value"])
        self.assertIn("`f f &`", add["value"])
        self.assertIn(reference_section("add"), add["value"])
        jmp = self.server.at("textDocument/hover", 9, 1)["contents"]["value"]
        self.assertIn("`l`", jmp)
        self.assertNotIn("`u l`", jmp)
        cases = [
            ((5, 11), ["variable", "`n`", "register 0", "used as u"]),
            ((18, 11), ["variable", "`s`", "register 1", "used as f, u"]),
            ((2, 10), ["constant", "`limit`", "`5`"]),
            ((8, 12), ["label", "`loop`", "address 24"]),
            ((15, 8), ["procedure", "`twice`"]),
            ((20, 11), ["anonymous label", "`@@`"]),
        ]
        for (line, character), parts in cases:
            with self.subTest(line=line):
                value = self.server.at("textDocument/hover", line, character)["contents"]["value"]
                for part in parts:
                    self.assertIn(part, value)
        self.assertIsNone(self.server.at("textDocument/hover", 4, 20))

    def test_definition(self):
        cases = [
            ((8, 12), (4, 0, 4, 4)),      # l[loop] -> loop:
            ((15, 7), (10, 5, 10, 10)),   # l[twice] -> proc twice
            ((11, 8), (10, 13, 10, 14)),  # u[x] -> the parameter [x]
            ((6, 6), (1, 6, 1, 7)),       # u[n] -> var {[n]
            ((2, 10), (0, 4, 0, 9)),      # limit -> def limit
            ((20, 11), (17, 0, 17, 2)),   # l[@b] -> @@:
        ]
        for (line, character), expected in cases:
            with self.subTest(line=line):
                location = self.server.at("textDocument/definition", line, character)
                self.assertEqual(location["uri"], URI)
                self.assertEqual(span(location), expected)

    def test_references(self):
        with_declaration = self.server.at("textDocument/references", 5, 11, context={"includeDeclaration": True})
        self.assertEqual([span(l)[:2] for l in with_declaration], [(1, 6), (2, 6), (5, 11), (6, 6), (8, 6)])
        without = self.server.at("textDocument/references", 5, 11, context={"includeDeclaration": False})
        self.assertEqual(len(without), 4)
        label = self.server.at("textDocument/references", 4, 1, context={"includeDeclaration": True})
        self.assertEqual([span(l)[:2] for l in label], [(4, 0), (8, 11)])
        twice = self.server.at("textDocument/references", 10, 6, context={"includeDeclaration": False})
        self.assertEqual([span(l)[:2] for l in twice], [(15, 7)])

    def test_document_symbols(self):
        symbols = self.server.result("textDocument/documentSymbol", {"textDocument": {"uri": URI}})
        self.assertEqual([(s["name"], s["kind"], s["selectionRange"]["start"]["line"]) for s in symbols],
                         [("limit", SYMBOL_CONSTANT, 0), ("loop", SYMBOL_KEY, 4), ("twice", SYMBOL_FUNCTION, 10),
                          ("main", SYMBOL_KEY, 13)])

    def test_completion(self):
        def labels(line, character):
            items = self.server.at("textDocument/completion", line, character)
            return {item["label"]: item for item in items}
        self.server.change(PROGRAM + "add u[\njmp l[m\n\n", 2)
        self.server.diagnostics(2)
        variables = labels(22, 6)
        self.assertEqual(set(variables), {"n", "s", "x"})
        targets = labels(23, 7)
        self.assertTrue({"loop", "twice", "main", "@f", "@b"} <= set(targets), targets)
        mnemonics = labels(24, 0)
        self.assertEqual(len([m for m in mnemonics if m not in ("var", "def", "proc")]), 40)
        self.assertEqual(mnemonics["jmp"]["detail"], "l")
        self.assertEqual(mnemonics["siop"]["detail"], "u, $")
        self.assertEqual(mnemonics["exit"]["detail"], "$, %, &")
        self.assertEqual(labels(5, 5), {})  # after a mnemonic, no mnemonic

    def test_semantic_tokens(self):
        result = self.server.result("textDocument/semanticTokens/full", {"textDocument": {"uri": URI}})
        data = result["data"]
        self.assertEqual(len(data) % 5, 0)
        tokens = decode_tokens(data)
        types = self.server.legend
        # In order, apart, each within its line, of a type of the legend.
        lines = PROGRAM.split("\n")
        for before, after in zip(tokens, tokens[1:]):
            self.assertLessEqual((before[0], before[1] + before[2]), (after[0], after[1]))
        for line, start, length, kind, modifiers in tokens:
            self.assertGreater(length, 0)
            self.assertLessEqual(start + length, len(lines[line]))
            self.assertLess(kind, len(types))
            self.assertIn(modifiers, (0, 1))
        by_line = lambda n: [(s, l, types[k], m) for (ln, s, l, k, m) in tokens if ln == n]
        self.assertEqual(by_line(0), [(0, 3, "keyword", 0), (4, 5, "enumMember", 1), (10, 1, "number", 0)])
        self.assertEqual(by_line(2), [(0, 3, "keyword", 0), (6, 1, "variable", 0), (9, 5, "enumMember", 0)])
        self.assertEqual(by_line(11), [(0, 4, "keyword", 0), (8, 1, "variable", 0), (11, 1, "operator", 0),
                                       (13, 1, "number", 0)])
        self.assertEqual(by_line(10)[1], (5, 5, "function", 1))


class ProtocolTest(unittest.TestCase):
    def test_errors_of_the_protocol(self):
        server = Server(self)
        early = server.request("textDocument/hover", {"textDocument": {"uri": URI},
                                                      "position": {"line": 0, "character": 0}})
        self.assertEqual(early["error"]["code"], -32002)
        server.start()
        server.open("var {[a]}\nset u[a] 1\n")
        self.assertEqual(server.request("textDocument/frobnicate", {})["error"]["code"], -32601)
        server.client.send_raw(b"Content-Length: 5\r\n\r\n{oops")
        parse = server.client.wait_for(lambda m: "error" in m and m.get("id") is None, "parse error")
        self.assertEqual(parse["error"]["code"], -32700)
        for params in ({"textDocument": {}},
                       {"textDocument": {"uri": URI}, "position": {"line": "one", "character": 0}},
                       {"textDocument": {"uri": URI}, "position": {"line": -1, "character": 0}},
                       {"textDocument": {"uri": URI}, "position": {"line": 0, "character": 1e300}}):
            with self.subTest(params=params):
                self.assertEqual(server.request("textDocument/hover", params)["error"]["code"], -32602)
        self.assertIsNone(server.result("textDocument/hover", {"textDocument": {"uri": "file:///unopened.orb"},
                                                               "position": {"line": 0, "character": 0}}))

    def test_hostile_documents_and_positions_get_answers(self):
        # Texts cut from the test program at random, with the characters the
        # language refuses spliced in, and positions inside and beyond them:
        # every request is answered and the server stays up.
        import random
        generator = random.Random(21)
        pieces = PROGRAM.split("\n") + ["{", "}", "[", "]", "l[", "u[", "@@:", "\u00e9\u20ac\U0001f600", "\r", "\x00",
                                         "\"", "#", "def", "proc", "(", ")", "%", "$"]
        server = Server(self)
        server.start()
        server.open("")
        for version in range(2, 42):
            text = "".join(generator.choice(pieces) + generator.choice(["", " ", "\n"]) for _ in range(60))
            server.change(text, version)
            for method in ("textDocument/hover", "textDocument/definition", "textDocument/references",
                           "textDocument/completion"):
                line, character = generator.randrange(0, 70), generator.randrange(0, 90)
                response = server.request(method, {"textDocument": {"uri": URI}, "context": {"includeDeclaration": True},
                                                   "position": {"line": line, "character": character}})
                self.assertIn("result", response, (text, method, line, character))
            server.result("textDocument/semanticTokens/full", {"textDocument": {"uri": URI}})
            server.result("textDocument/documentSymbol", {"textDocument": {"uri": URI}})
            server.diagnostics(version)

    def test_exit_without_shutdown_fails(self):
        server = Server(self)
        server.start()
        server.notify("exit", None)
        self.assertEqual(server.client.close(), 1)

    def test_closing_a_document_clears_its_diagnostics(self):
        server = Server(self)
        server.start()
        self.assertEqual(len(server.open("frob 1\n")), 1)
        server.notify("textDocument/didClose", {"textDocument": {"uri": URI}})
        cleared = server.client.wait_for(lambda m: m.get("method") == "textDocument/publishDiagnostics"
                                         and m["params"]["diagnostics"] == [], "cleared diagnostics")
        self.assertEqual(cleared["params"]["uri"], URI)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
