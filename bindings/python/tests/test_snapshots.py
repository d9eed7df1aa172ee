"""Snapshots through the Python package: pickling, restoring elsewhere, refusals."""

import pickle
import unittest

import orbel
from programs import ADD_TWO, SUM_TO


def collecting(cpu, inputs):
    """Port 4 reads from `inputs`, port 0 appends to the returned list."""
    outputs = []
    pending = list(reversed(inputs))
    cpu.on_port(4, lambda call: pending.pop())
    cpu.on_port(0, lambda call: outputs.append(call[0]))
    return outputs


class SnapshotTest(unittest.TestCase):
    def setUp(self):
        self.image = orbel.compile(SUM_TO)

    def stopped_midway(self, engine=None):
        cpu = orbel.Cpu(self.image, engine=engine)
        collecting(cpu, [30])
        self.assertEqual(cpu.run(budget=100).reason, orbel.EndReason.BUDGET)
        return cpu

    def test_pickled_snapshot_resumes_on_every_engine(self):
        whole = orbel.Cpu(self.image)
        expected = collecting(whole, [30])
        whole.run()
        snapshot = pickle.loads(pickle.dumps(self.stopped_midway().snapshot()))
        self.assertIsInstance(snapshot, orbel.Snapshot)
        for engine in orbel.engines():
            with self.subTest(engine=engine):
                cpu = orbel.Cpu(self.image, engine=engine)
                cpu.restore(snapshot)
                outputs = collecting(cpu, [])
                info = cpu.run()
                self.assertEqual((info.reason, outputs), (orbel.EndReason.EXIT, expected))
                self.assertEqual(cpu.registers(0, 6), whole.registers(0, 6))

    def test_snapshot_keeps_arrays_and_stacks(self):
        cpu = self.stopped_midway()
        handle = cpu.register(3)
        copy = orbel.Cpu(self.image)
        copy.restore(cpu.snapshot().data)       # plain bytes are accepted too
        self.assertEqual(copy.array(handle), cpu.array(handle))
        self.assertEqual((copy.call_stack(), copy.data_stack()), (cpu.call_stack(), cpu.data_stack()))
        self.assertEqual(copy.state.pc, cpu.state.pc)

    def test_refused_snapshots_leave_the_instance_unchanged(self):
        data = self.stopped_midway().snapshot().data
        flipped = bytearray(data)
        flipped[len(data) // 2] ^= 0x01
        cases = {"truncated": data[:-1], "flipped": bytes(flipped), "empty": b"", "longer": data + b"\0"}
        target = orbel.Cpu(self.image)
        target.set_register(0, 99)
        for name, bad in cases.items():
            with self.subTest(name):
                with self.assertRaises(orbel.SnapshotError) as caught:
                    target.restore(orbel.Snapshot(bad))
                self.assertTrue(str(caught.exception))
                self.assertEqual((target.register(0), target.state.pc), (99, 0))
        with self.assertRaises(orbel.SnapshotError):
            orbel.Cpu(orbel.compile(ADD_TWO)).restore(data)

    def test_snapshot_refused_while_running(self):
        cpu = orbel.Cpu(orbel.compile("loop:\njmp l[loop]\n"))
        cpu.start()
        with self.assertRaises(RuntimeError):
            cpu.snapshot()
        cpu.pause()
        self.assertGreater(len(cpu.snapshot()), 0)


if __name__ == "__main__":
    unittest.main()
