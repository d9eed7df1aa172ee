"""The dask.distributed example (examples/python/dask_batch.py) on a
LocalCluster of worker processes on this machine."""

import os
import unittest
import warnings

import orbel
import programs  # noqa: F401 (puts examples/python, where dask_batch is, on the import path)

try:
    import distributed
except ImportError:  # python3-distributed is in the test group of scripts/setup.sh
    distributed = None

if distributed is not None:
    import dask_batch


@unittest.skipIf(distributed is None, "dask.distributed is not installed")
class DaskBatchTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Debian's distributed starts tornado's loop in a way tornado deprecates.
        warnings.filterwarnings("ignore", "make_current is deprecated", DeprecationWarning)
        cls.cluster = dask_batch.local_cluster(workers=3)
        cls.client = distributed.Client(cls.cluster)

    @classmethod
    def tearDownClass(cls):
        cls.client.close()
        cls.cluster.close()

    def test_batch_results_equal_a_serial_run(self):
        jobs = dask_batch.batch()
        serial = [dask_batch.run_job(job) for job in jobs]
        self.assertEqual(dask_batch.run_batch(self.client, jobs), serial)
        reasons = {result.reason for result in serial}
        self.assertEqual(reasons, {"EXIT", "BUDGET"})
        self.assertEqual(serial[7].outputs, ((111,),))   # 27 takes 111 Collatz steps

    def test_workers_are_processes_on_loopback(self):
        workers = self.client.scheduler_info()["workers"]
        self.assertEqual(len(workers), 3)
        self.assertTrue(all(address.startswith("tcp://127.0.0.1:") for address in workers))
        pids = self.client.run(os.getpid)
        self.assertEqual(len(set(pids.values()) | {os.getpid()}), 4)

    def test_long_run_preempted_snapshotted_and_resumed_elsewhere(self):
        image = orbel.compile(dask_batch.SPIN)
        inputs = (20_000,)
        last, used = dask_batch.run_long_job(self.client, image, inputs, slice_budget=25_000)
        whole = dask_batch.run_job(dask_batch.Job(image, inputs))
        self.assertEqual(last.reason, "EXIT")
        self.assertEqual(last.outputs, whole.outputs)
        self.assertGreaterEqual(len(used), 4)
        self.assertTrue(all(a != b for a, b in zip(used, used[1:])), used)


if __name__ == "__main__":
    unittest.main()
