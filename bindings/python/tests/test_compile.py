"""orbel.compile, orbel.listing, orbel.validate and CompileError."""

import threading
import unittest

import orbel
from programs import ADD_TWO


class CompileTest(unittest.TestCase):
    def test_image_is_bytes_and_valid(self):
        for optimize in (False, True):
            with self.subTest(optimize=optimize):
                image = orbel.compile(ADD_TWO, optimize=optimize)
                self.assertIsInstance(image, bytes)
                self.assertIsNone(orbel.validate(image))

    def test_errors_carry_place_reason_and_source_line(self):
        cases = [
            # source, line, column, reason, source line, message start
            ("var {[a]}\nfrob u[a]\n", 2, 1, "Unknown command: frob, line 2", "frob u[a]", "Unknown command"),
            ("var {[a]}\r\nset u[a] 1\r\nset u[b] 2\r\n", 3, 7, "unknown name", "set u[b] 2", "Unknown variable"),
            ("var {[a]}\nset u[a] {u[a] + (1}\n", 2, 18, "unbalanced bracket", "set u[a] {u[a] + (1}",
             "Syntax error"),
            ("jmp l[nowhere]\n", 1, 7, "unknown name", "jmp l[nowhere]", "Missing label"),
        ]
        for source, line, column, reason, source_line, message in cases:
            with self.subTest(source=source):
                with self.assertRaises(orbel.CompileError) as caught:
                    orbel.compile(source)
                error = caught.exception
                self.assertIsInstance(error, ValueError)
                self.assertEqual((error.line, error.column), (line, column))
                self.assertEqual(error.source_line, source_line)
                self.assertTrue(error.message.startswith(message), error.message)
                self.assertEqual(error.reason, reason)
                shown = str(error).split("\n")
                self.assertEqual(shown[0], f"{line}:{column}: {error.message}")
                self.assertEqual(shown[1], source_line)
                self.assertEqual(shown[2].index("^"), column - 1)

    def test_threads_compile_at_once_as_one_thread_does(self):
        sources = [f"var {{[a]}}\nset u[a] {n}\nadd u[a] u[a] {n}\nout u[a]\n" * (1 + n % 5) for n in range(16)]
        expected = [orbel.compile(source, optimize=n % 2 == 1) for n, source in enumerate(sources)]
        results = [None] * len(sources)
        start = threading.Barrier(8)

        def work(first):
            start.wait()
            for _ in range(20):
                for n in range(first, len(sources), 8):
                    results[n] = orbel.compile(sources[n], optimize=n % 2 == 1)

        threads = [threading.Thread(target=work, args=(first,)) for first in range(8)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        self.assertEqual(results, expected)

    def test_error_from_listing_too(self):
        with self.assertRaises(orbel.CompileError):
            orbel.listing("set u[zz] 1\n")
        self.assertIn("exit", orbel.listing(ADD_TWO))

    def test_validate_names_the_fault(self):
        image = bytearray(orbel.compile(ADD_TWO))
        self.assertIsNone(orbel.validate(memoryview(image)))
        # A view with a negative stride is read in its own order.
        backwards = memoryview(bytes(reversed(image)))[::-1]
        self.assertIsNone(orbel.validate(backwards))
        self.assertEqual(orbel.Cpu(backwards).state.code_length, orbel.Cpu(image).state.code_length)
        self.assertIsInstance(orbel.validate(image[:-3]), str)
        self.assertIsInstance(orbel.validate(b"\x00\x01"), str)
        with self.assertRaises(ValueError):
            orbel.Cpu(image[:-3])


if __name__ == "__main__":
    unittest.main()
