"""Traps: an exception in a handler, call.trap(code), Ctrl-C, and exit."""

import _thread
import os
import subprocess
import sys
import textwrap
import threading
import unittest

import orbel
from programs import COUNT_FOREVER


class HandlerErrorTest(unittest.TestCase):
    def test_exception_becomes_trap_and_is_raised_by_run(self):
        for engine in orbel.engines():
            with self.subTest(engine=engine):
                cpu = orbel.Cpu(orbel.compile(COUNT_FOREVER), engine=engine)
                problem = LookupError("no such value")

                def handler(call):
                    if call[0] == 3:
                        raise problem

                cpu.on_port(1, handler)
                with self.assertRaises(LookupError) as caught:
                    cpu.run()
                self.assertIs(caught.exception, problem)
                info = cpu.info
                self.assertEqual(info.reason, orbel.EndReason.TRAP)
                self.assertEqual(info.trap_code, orbel.HANDLER_ERROR_TRAP)
                self.assertEqual(cpu.register(0), 3)
                # Raised once; the instance continues after the trapping `out`.
                cpu.remove_port(1)
                self.assertEqual(cpu.run(budget=3).reason, orbel.EndReason.BUDGET)
                self.assertEqual(cpu.register(0), 4)

    def test_exception_from_a_step_is_raised_by_step(self):
        cpu = orbel.Cpu(orbel.compile(COUNT_FOREVER))
        cpu.on_port(1, lambda call: 1 / 0)
        cpu.step()
        cpu.step()
        with self.assertRaises(ZeroDivisionError):
            cpu.step()

    def test_own_instance_refuses_close_and_reset_from_its_handler(self):
        for action in ("close", "reset"):
            with self.subTest(action=action):
                cpu = orbel.Cpu(orbel.compile(COUNT_FOREVER))
                cpu.on_port(1, lambda call, cpu=cpu, action=action: getattr(cpu, action)())
                with self.assertRaises(RuntimeError):
                    cpu.run()
                self.assertFalse(cpu.closed)
                self.assertEqual(cpu.info.reason, orbel.EndReason.TRAP)

    def test_trap_with_a_code(self):
        cpu = orbel.Cpu(orbel.compile(COUNT_FOREVER))

        def handler(call):
            if call[0] == 10:
                self.assertTrue(call.trap(42))

        cpu.on_port(1, handler)
        info = cpu.run()
        self.assertEqual((info.reason, info.trap_code, cpu.register(0)), (orbel.EndReason.TRAP, 42, 10))
        self.assertEqual(info.reason.label, "trap")

    def test_ctrl_c_pauses_the_run_and_raises(self):
        cpu = orbel.Cpu(orbel.compile(COUNT_FOREVER))
        interrupted = threading.Event()

        def handler(call):
            # Once the program runs (the main thread waits in run()), press Ctrl-C.
            if not interrupted.is_set():
                interrupted.set()
                _thread.interrupt_main()

        cpu.on_port(1, handler)
        with self.assertRaises(KeyboardInterrupt):
            cpu.run()
        self.assertEqual(cpu.info.state, orbel.State.PAUSED)
        self.assertGreater(cpu.register(0), 0)
        # The paused run goes on.
        self.assertEqual(cpu.run(budget=30).reason, orbel.EndReason.BUDGET)

    def test_interpreter_exit_stops_running_instances(self):
        # Two programs left running, one of them inside a handler that waits:
        # by the time later exit functions run (registered before the import,
        # so run after orbel's), both are stopped, and the interpreter exits.
        script = textwrap.dedent("""
            import atexit, threading
            def report():
                print(busy.info.state.name, slow.info.state.name)
            atexit.register(report)
            import orbel
            from programs import COUNT_FOREVER
            busy = orbel.Cpu(orbel.compile(COUNT_FOREVER))
            busy.on_port(1, lambda call: None)
            busy.start()
            started = threading.Event()
            slow = orbel.Cpu(orbel.compile(COUNT_FOREVER))
            def handler(call):
                started.set()
                threading.Event().wait(0.2)
            slow.on_port(1, handler)
            slow.start()
            started.wait()
        """)
        here = os.path.dirname(os.path.abspath(__file__))
        import_path = os.pathsep.join([here] + [os.path.abspath(path) for path in sys.path if path])
        done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60,
                              cwd=here, env=dict(os.environ, PYTHONPATH=import_path))
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout, "IDLE IDLE\n")

if __name__ == "__main__":
    unittest.main()
