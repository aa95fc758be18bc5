"""Running conversions on a local process pool, surviving a worker that dies on a hostile input."""

from __future__ import annotations

import multiprocessing
from collections.abc import Callable
from concurrent.futures import ProcessPoolExecutor, as_completed
from concurrent.futures.process import BrokenProcessPool
from typing import Any

from .convert_job import Task, convert, failure

WORKER_DIED = "the worker process ended while reading this file"


def _pool(workers: int) -> ProcessPoolExecutor:
    # Forked workers start at once with qubra and NumPy already imported; this process runs no
    # other thread while they fork (the progress bar keeps no monitor thread).
    method = "fork" if "fork" in multiprocessing.get_all_start_methods() else None
    return ProcessPoolExecutor(max_workers=workers, mp_context=multiprocessing.get_context(method))


def _run_round(tasks: list[Task], workers: int, on_result: Callable[[dict[str, Any]], None]) -> list[Task]:
    """Runs ``tasks``; returns those left undone when a worker died, in submission order."""
    with _pool(workers) as pool:
        futures = {pool.submit(convert, task): order for order, task in enumerate(tasks)}
        undone = []
        for future in as_completed(futures):
            try:
                on_result(future.result())
            except BrokenProcessPool:
                undone.append(futures[future])
    return [tasks[order] for order in sorted(undone)]


def run(tasks: list[Task], workers: int, on_result: Callable[[dict[str, Any]], None]) -> None:
    """Runs every task, calling ``on_result`` with each index line as it arrives."""
    while tasks:
        undone = _run_round(tasks, workers, on_result)
        # The pool hands tasks out in order and queues one beyond its workers: the culprit is among
        # the first undone ones. Each of those runs alone, the rest go on in a fresh pool.
        suspects, tasks = undone[: workers + 1], undone[workers + 1 :]
        for task in suspects:
            if _run_round([task], 1, on_result):
                on_result(failure(task, WORKER_DIED))
