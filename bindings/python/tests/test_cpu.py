"""orbel.Cpu: handlers, runs, inspection, stepping, breakpoints, engines."""

import doctest
import threading
import time
import unittest

import orbel
from programs import ADD_TWO, COUNT_FOREVER, SUM_TO


def rounds(n):
    """The budget of COUNT_FOREVER for n values: siop, then 3 per value."""
    return 1 + 3 * n


class HandlerTest(unittest.TestCase):
    def test_return_values_fill_operands(self):
        cases = [
            # values returned by the port 4 handler, sum written on port 0
            ((40, 2), 42),
            ([-1, 3], 2),                     # -1 is 0xFFFFFFFF: wraps
            ((1 << 32) + 5, None),            # one value: operand 1 only, the other stays 0
        ]
        for returned, expected_sum in cases:
            with self.subTest(returned=returned):
                cpu = orbel.Cpu(orbel.compile(ADD_TWO))
                out = []
                cpu.on_port(4, lambda call, returned=returned: returned)
                cpu.on_port(0, lambda call: out.append(call.values))
                info = cpu.run()
                self.assertEqual((info.reason, info.exit_value), (orbel.EndReason.EXIT, 7))
                if expected_sum is None:
                    self.assertEqual(cpu.registers(0, 2), [5, 0])
                else:
                    self.assertEqual(out, [[expected_sum]])

    def test_float_and_item_assignment(self):
        cpu = orbel.Cpu(orbel.compile("var {[x], [y]}\nsiop 4\nin f[x] f[y]\n"))

        @cpu.on_port(4)
        def read(call):
            self.assertEqual((call.port, call.direction, len(call)), (4, orbel.Direction.IN, 2))
            call[1] = -2.5
            return 0.5   # operand 1

        self.assertIs(read.__name__, "read")
        cpu.run()
        self.assertEqual([orbel.as_float(v) for v in cpu.registers(0, 2)], [0.5, -2.5])

    def test_handler_state_is_a_closure(self):
        cpu = orbel.Cpu(orbel.compile(COUNT_FOREVER))
        total = {"sum": 0, "calls": 0}

        def add(call):
            total["sum"] += call[0]
            total["calls"] += 1

        cpu.on_port(1, add)
        info = cpu.run(budget=rounds(100))
        self.assertEqual(info.reason, orbel.EndReason.BUDGET)
        self.assertEqual(info.executed, rounds(100))
        self.assertEqual(total, {"sum": 5050, "calls": 100})

    def test_port_call_is_gone_after_the_call(self):
        cpu = orbel.Cpu(orbel.compile(COUNT_FOREVER))
        kept = []
        cpu.on_port(1, kept.append)
        cpu.run(budget=rounds(1))
        with self.assertRaises(RuntimeError):
            kept[0][0]

    def test_bad_port_and_bad_return(self):
        cpu = orbel.Cpu(orbel.compile(ADD_TWO))
        for port in (-1, 255, "4"):
            with self.assertRaises(ValueError):
                cpu.on_port(port, print)
        cpu.on_port(4, lambda call: "forty")
        with self.assertRaises(TypeError):
            cpu.run()
        self.assertEqual(cpu.info.reason, orbel.EndReason.TRAP)
        cpu.reset()
        cpu.on_port(4, lambda call: (1, 2, 3))
        with self.assertRaises(ValueError):
            cpu.run()

    def test_replaced_and_removed_while_running(self):
        cpu = orbel.Cpu(orbel.compile(COUNT_FOREVER))
        seen = {"a": 0, "b": 0}
        cpu.on_port(1, lambda call: seen.__setitem__("a", seen["a"] + 1))
        self.assertTrue(cpu.start())
        while seen["a"] == 0:
            time.sleep(0.001)
        cpu.on_port(1, lambda call: seen.__setitem__("b", seen["b"] + 1))
        while seen["b"] == 0:
            time.sleep(0.001)
        cpu.remove_port(1)
        self.assertTrue(cpu.pause())
        before = dict(seen)
        cpu.run(budget=30)
        self.assertEqual(seen, before)


class RunTest(unittest.TestCase):
    def test_package_docstring_example(self):
        self.assertEqual(doctest.testmod(orbel).failed, 0)

    def test_inspection_while_stopped(self):
        cpu = orbel.Cpu(orbel.compile(SUM_TO))
        cpu.on_port(4, lambda call: 5)
        out = []
        cpu.on_port(0, lambda call: out.append(call[0]))
        # Stop inside the procedure of the third call: k = 3, return address on the call stack.
        listing_lines = orbel.listing(SUM_TO).split("\r")
        self.assertTrue(any("add" in line for line in listing_lines))
        step_until_call = 0
        while True:
            cpu.step()
            step_until_call += 1
            if len(cpu.call_stack()) == 1 and cpu.register(5) == 3:
                break
        self.assertEqual(cpu.info.reason, orbel.EndReason.STEP)
        self.assertEqual(cpu.register(2), 0 + 1 + 2)
        self.assertEqual(cpu.data_stack(), [])
        self.assertEqual(cpu.array(cpu.register(3)), [1, 2, 3, 0, 0])
        with self.assertRaises(IndexError):
            cpu.array(12345)
        info = cpu.run()
        self.assertEqual((info.reason, out), (orbel.EndReason.EXIT, [15]))
        state = cpu.state
        self.assertEqual(state.pc, info.pc + 8)
        self.assertGreaterEqual(state.register_count, 255)
        cpu.set_register(1, -1)
        self.assertEqual(orbel.as_int(cpu.register(1)), -1)
        with self.assertRaises(IndexError):
            cpu.registers(state.register_count, 2)

    def test_breakpoint_and_continue(self):
        cpu = orbel.Cpu(orbel.compile(COUNT_FOREVER))
        cpu.on_port(1, lambda call: None)
        out_address = 8 + 8  # siop (8 bytes), inc (8 bytes), then out
        self.assertTrue(cpu.set_breakpoint(out_address))
        self.assertFalse(cpu.set_breakpoint(3))
        for value in (1, 2, 3):
            info = cpu.run()
            self.assertEqual((info.reason, info.pc), (orbel.EndReason.BREAKPOINT, out_address))
            self.assertEqual(cpu.register(0), value)
        self.assertTrue(cpu.clear_breakpoint(out_address))
        self.assertEqual(cpu.run(budget=9).reason, orbel.EndReason.BUDGET)

    def test_timeout_pauses_and_run_resumes(self):
        cpu = orbel.Cpu(orbel.compile(COUNT_FOREVER))
        info = cpu.run(timeout=0.05)
        self.assertEqual((info.state, info.reason), (orbel.State.PAUSED, orbel.EndReason.PAUSED))
        first = cpu.register(0)
        self.assertGreater(first, 0)
        info = cpu.run(timeout=0.05)
        self.assertEqual(info.state, orbel.State.PAUSED)
        self.assertGreater(cpu.register(0), first)
        with self.assertRaises(ValueError):
            cpu.run(timeout=-1)

    def test_running_instance_refuses_inspection(self):
        with orbel.Cpu(orbel.compile(COUNT_FOREVER)) as cpu:
            self.assertTrue(cpu.start())
            self.assertTrue(cpu.running)
            self.assertFalse(cpu.wait(timeout=0.01))
            with self.assertRaises(RuntimeError):
                cpu.registers()
            with self.assertRaises(RuntimeError):
                cpu.run()
            self.assertTrue(cpu.pause())
            self.assertTrue(cpu.wait())
        self.assertTrue(cpu.closed)
        with self.assertRaises(RuntimeError):
            cpu.info

    def test_every_engine_agrees(self):
        results = {}
        for engine in orbel.engines():
            cpu = orbel.Cpu(orbel.compile(SUM_TO, optimize=True), engine=engine)
            self.assertEqual(cpu.engine, engine)
            cpu.on_port(4, lambda call: 200)
            out = []
            cpu.on_port(0, lambda call: out.append(call[0]))
            info = cpu.run(budget=10**9)
            results[engine] = (info, out, cpu.registers(0, 5))
        self.assertEqual(len(set(map(repr, results.values()))), 1, results)
        with self.assertRaises(ValueError):
            orbel.Cpu(orbel.compile(SUM_TO), engine="abacus")

    def test_handlers_run_while_other_threads_wait(self):
        # The GIL is released while run() waits: two instances on two threads
        # both call their Python handlers, and the main thread pauses them.
        cpus = [orbel.Cpu(orbel.compile(COUNT_FOREVER)) for _ in range(2)]
        counts = [0, 0]
        for index, cpu in enumerate(cpus):
            cpu.on_port(1, lambda call, index=index: counts.__setitem__(index, call[0]))
        infos = [None, None]
        threads = [threading.Thread(target=lambda i=i: infos.__setitem__(i, cpus[i].run())) for i in range(2)]
        for thread in threads:
            thread.start()
        while min(counts) < 100:
            time.sleep(0.001)
        for cpu in cpus:
            while not cpu.pause():
                time.sleep(0.001)
        for thread in threads:
            thread.join()
        self.assertEqual([info.reason for info in infos], [orbel.EndReason.PAUSED] * 2)


if __name__ == "__main__":
    unittest.main()
