"""The editors' syntax files (editors/) against the instruction set: each
names exactly the mnemonics of include/orbel/instruction_set.h, and the
TextMate grammar is valid JSON whose patterns colour a sample as intended.

Run as: editor_syntax_test.py SOURCE_DIR
"""

import json
import os
import re
import sys
import unittest

SOURCE = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")


def read(relative):
    with open(os.path.join(SOURCE, relative), encoding="utf-8") as file:
        return file.read()


MNEMONICS = re.findall(r'ROW\(ARG, *\d+, *\w+, *"(\w+)"', read("include/orbel/instruction_set.h"))
GRAMMAR = json.loads(read("editors/vscode/syntaxes/orbel.tmLanguage.json"))


def grammar_regex(name):
    # The grammar's patterns use no construct that Python's re reads otherwise.
    return re.compile(GRAMMAR["repository"][name]["match"])


class EditorSyntaxTest(unittest.TestCase):
    def test_every_file_names_the_mnemonics_of_the_instruction_set(self):
        self.assertEqual(len(MNEMONICS), 40)
        vim = re.search(r'orbelMnemonic "\^\\s\*\\<\\\((.*?)\\\)\\>"', read("editors/vim/syntax/orbel.vim")).group(1)
        emacs = re.search(r"orbel-mnemonics\s+'\((.*?)\)", read("editors/emacs/orbel-mode.el"), re.S).group(1)
        textmate = re.search(r"\((.*?)\)", GRAMMAR["repository"]["mnemonic"]["match"]).group(1)
        for name, listed in (("vim", vim.split("\\|")), ("emacs", re.findall(r'"(\w+)"', emacs)),
                             ("textmate", textmate.split("|"))):
            with self.subTest(editor=name):
                self.assertEqual(sorted(listed), sorted(MNEMONICS))

    def test_the_grammar_colours_a_sample(self):
        mnemonic = grammar_regex("mnemonic")
        label = grammar_regex("label")
        cases = [
            (mnemonic, "  jne u[n] l[loop]", "jne"),
            (mnemonic, "in u[a]", "in"),
            (mnemonic, "inc u[a]", "inc"),
            (mnemonic, "index: ", None),
            (label, "loop:", "loop"),
            (label, "@@:  # anonymous", "@@"),
            (label, "loop :", None),
        ]
        for regex, line, expected in cases:
            with self.subTest(line=line):
                match = regex.match(line)
                self.assertEqual(match.group(1) if match else None, expected)
        operands = [re.compile(p["match"]) for p in GRAMMAR["repository"]["operands"]["patterns"]]
        self.assertEqual(operands[0].search("jmp l[@f]").group(2), "@f")
        self.assertEqual(operands[1].search("add f[x] f[y]").group(2), "x")
        self.assertIsNone(operands[4].search("{u[a] % 3}"))
        self.assertEqual(operands[4].search("set u[a] %1011").group(0), "%1011")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
