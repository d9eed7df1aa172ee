#!/usr/bin/python3
"""Run a batch of Orbel programs over a dask.distributed cluster.

Each job is a program image, its input numbers (read on port 4) and an
instruction budget; its result is what it wrote on port 0 and how it ended.
The same function runs a job serially or on any worker, so the batch's
results do not depend on where the jobs ran.

A long job is run in slices: each slice runs to its budget, the stopped
instance is saved as a snapshot, and the next slice is restored from it on
another worker, so a run can be moved between machines or resumed after a
worker is lost.

    /usr/bin/python3 examples/python/dask_batch.py            # a LocalCluster on this machine
    /usr/bin/python3 examples/python/dask_batch.py tcp://scheduler:8786

See docs/python.md.
"""

from __future__ import annotations

import sys
from dataclasses import dataclass, field
from typing import List, Optional, Sequence, Tuple

import orbel
from sample_programs import COLLATZ, SPIN, STATISTICS


@dataclass(frozen=True)
class Job:
    image: bytes
    inputs: Tuple[int, ...]
    budget: Optional[int] = None


@dataclass(frozen=True)
class Result:
    outputs: Tuple[Tuple[int, ...], ...]
    reason: str
    pc: int
    exit_value: int


def _ports(cpu: orbel.Cpu, inputs: Sequence[int], outputs: List[Tuple[int, ...]]) -> None:
    """Port 4 gives the inputs in order (0 when they run out); port 0 collects outputs."""
    pending = list(inputs)
    pending.reverse()
    cpu.on_port(4, lambda call: tuple(pending.pop() if pending else 0 for _ in range(len(call))))
    cpu.on_port(0, lambda call: outputs.append(tuple(call.values)))


def run_job(job: Job) -> Result:
    """Runs one job to its end or its budget, on whatever machine calls it."""
    outputs: List[Tuple[int, ...]] = []
    with orbel.Cpu(job.image) as cpu:
        _ports(cpu, job.inputs, outputs)
        info = cpu.run(budget=job.budget)
    return Result(tuple(outputs), info.reason.name, info.pc, info.exit_value)


@dataclass
class Slice:
    """Where a sliced run stands after one slice."""
    snapshot: orbel.Snapshot
    outputs: Tuple[Tuple[int, ...], ...]
    inputs_left: Tuple[int, ...]
    reason: str
    worker: str = field(default="")


def run_slice(image: bytes, inputs: Tuple[int, ...], budget: int, previous: Optional[Slice] = None) -> Slice:
    """Runs one slice of a long job: from the start, or restored from the
    previous slice's snapshot (taken on any worker), for `budget` instructions."""
    outputs: List[Tuple[int, ...]] = list(previous.outputs) if previous else []
    pending = list(reversed(previous.inputs_left if previous else inputs))
    with orbel.Cpu(image) as cpu:
        if previous is not None:
            cpu.restore(previous.snapshot)
        cpu.on_port(4, lambda call: tuple(pending.pop() if pending else 0 for _ in range(len(call))))
        cpu.on_port(0, lambda call: outputs.append(tuple(call.values)))
        info = cpu.run(budget=budget)
        return Slice(cpu.snapshot(), tuple(outputs), tuple(reversed(pending)), info.reason.name, _worker_name())


def _worker_name() -> str:
    try:
        from distributed import get_worker
        return get_worker().address
    except (ImportError, ValueError):
        return "local"


def batch() -> List[Job]:
    """A batch of jobs: statistics over several inputs, Collatz lengths, and
    two that are stopped by their budget."""
    statistics = orbel.compile(STATISTICS)
    collatz = orbel.compile(COLLATZ, optimize=True)
    jobs = [Job(statistics, (k, *range(k, 0, -1))) for k in range(1, 6)]
    jobs += [Job(collatz, (x,)) for x in (1, 7, 27, 97, 871, 6171)]
    jobs += [Job(collatz, (27,), budget=100), Job(orbel.compile(SPIN), (10**9,), budget=5000)]
    return jobs


def run_batch(client, jobs: Sequence[Job]) -> List[Result]:
    """The jobs' results, in order, computed on the cluster's workers."""
    return client.gather(client.map(run_job, jobs, pure=False))


def run_long_job(client, image: bytes, inputs: Tuple[int, ...], slice_budget: int,
                 max_slices: int = 1000) -> Tuple[Slice, List[str]]:
    """Runs a long job slice by slice, each slice on a different worker than
    the one before; returns the last slice and the workers used in order."""
    workers = sorted(client.scheduler_info()["workers"])
    current: Optional[Slice] = None
    used: List[str] = []
    for index in range(max_slices):
        target = workers[index % len(workers)]
        future = client.submit(run_slice, image, inputs, slice_budget, current, workers=[target],
                               allow_other_workers=False, pure=False)
        current = future.result()
        used.append(current.worker)
        if current.reason != "BUDGET":
            break
    assert current is not None
    return current, used


def local_cluster(workers: int = 3):
    """A LocalCluster of worker processes on the loopback interface only,
    each with one thread and a memory bound, and no dashboard."""
    from distributed import LocalCluster
    return LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                        dashboard_address=None, memory_limit="1GiB")


def main(argv: Sequence[str]) -> int:
    from distributed import Client
    cluster = None if len(argv) > 1 else local_cluster()
    with Client(argv[1] if len(argv) > 1 else cluster) as client:
        jobs = batch()
        distributed = run_batch(client, jobs)
        serial = [run_job(job) for job in jobs]
        for job, result in zip(jobs, distributed):
            print(f"inputs {job.inputs[:4]}{'...' if len(job.inputs) > 4 else ''}: {result.reason}, "
                  f"outputs {result.outputs[-1] if result.outputs else ()}")
        print("distributed results equal the serial run:", distributed == serial)

        image = orbel.compile(SPIN)
        last, used = run_long_job(client, image, (200_000,), slice_budget=300_000)
        print(f"long run: {len(used)} slices on {len(set(used))} workers, ended {last.reason}, "
              f"outputs {last.outputs}")
        whole = run_job(Job(image, (200_000,)))
        print("sliced run equals the uninterrupted run:", last.outputs == whole.outputs)
    if cluster is not None:
        cluster.close()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
