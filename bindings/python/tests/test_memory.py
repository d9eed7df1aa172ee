"""Memory limits through the Python package."""

import unittest

import orbel

PUSH_FOREVER = "var {[a]}\nloop:\ninc u[a]\npush u[a]\njmp l[loop]\n"
ARRAYS_FOREVER = "var {[h], [n]}\nloop:\nanew u[h] 100\ninc u[n]\ncmp 0\njne u[h] l[loop]\nexit 1\n"


class MemoryLimitTest(unittest.TestCase):
    def test_push_stops_at_the_limit_and_the_limit_can_grow(self):
        cpu = orbel.Cpu(orbel.compile(PUSH_FOREVER))
        base = cpu.memory_use
        cpu.memory_limit = base + 4 * 25
        info = cpu.run()
        self.assertEqual(info.reason, orbel.EndReason.MEMORY_LIMIT)
        self.assertEqual(len(cpu.data_stack()), 25)
        self.assertEqual(cpu.data_stack()[0], 25)
        cpu.memory_limit = base + 4 * 30   # raised while stopped: the run goes on
        self.assertEqual(cpu.run().reason, orbel.EndReason.MEMORY_LIMIT)
        self.assertEqual(len(cpu.data_stack()), 30)

    def test_anew_beyond_the_limit_fails_as_the_program_sees_it(self):
        cpu = orbel.Cpu(orbel.compile(ARRAYS_FOREVER))
        cpu.memory_limit = cpu.memory_use + 4 * 100 * 3
        info = cpu.run(budget=10**6)
        self.assertEqual((info.reason, info.exit_value), (orbel.EndReason.EXIT, 1))
        self.assertEqual(cpu.register(1), 4)   # three arrays, then the fourth anew gets 0

    def test_limit_refused_while_running(self):
        with orbel.Cpu(orbel.compile(PUSH_FOREVER.replace("push u[a]\n", ""))) as cpu:
            cpu.start()
            with self.assertRaises(RuntimeError):
                cpu.memory_limit = 1000
            cpu.pause()


if __name__ == "__main__":
    unittest.main()
