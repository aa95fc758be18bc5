"""Running conversions on a Dask cluster: a running scheduler, or a LocalCluster for the run."""

from __future__ import annotations

import contextlib
import importlib.util
import multiprocessing
import multiprocessing.forkserver
from collections.abc import Callable, Iterator
from typing import Any

from .convert_job import Task, convert_each, failure

INSTALL_HINT = "--dask needs Dask's distributed scheduler: pip install 'qubra[dask]'"
CONNECT_SECONDS = 30
BATCH_FILES = 16  # inputs per Dask task at most; a task costs the scheduler milliseconds
BATCHES_PER_WORKER = 16  # enough batches that the workers finish together
# The local cluster runs on the cores the conversions need. Dask's defaults suit a long-lived
# cluster watched through its dashboard: every worker samples its threads' stacks every 10 ms
# for the profile, and every server checks its event loop every 20 ms. Idle, a two-worker
# cluster spent a sixth of a core with them, a twentieth without. Neither is shown here.
LOCAL_CONFIG = {
    "distributed.worker.multiprocessing-method": "forkserver",
    "distributed.worker.profile.enabled": False,
    "distributed.admin.tick.interval": "200ms",
}


class DaskUnavailable(RuntimeError):
    """Dask is not installed, or its scheduler cannot be reached."""


def _start_worker_server() -> None:
    # The local workers fork from this server; it imports Dask while this process does the same.
    context = multiprocessing.get_context("forkserver")
    context.set_forkserver_preload(["distributed", "numpy", "qubra._cli.convert_job"])
    multiprocessing.forkserver.ensure_running()


@contextlib.contextmanager
def _client(address: str, workers: int) -> Iterator[Any]:
    if address == "local" and importlib.util.find_spec("distributed") is not None:
        _start_worker_server()
    try:
        import dask
        from dask.distributed import Client, LocalCluster
    except ImportError as error:
        raise DaskUnavailable(INSTALL_HINT) from error
    if address != "local":
        try:
            client = Client(address, timeout=CONNECT_SECONDS)
        except (OSError, TimeoutError) as error:
            raise DaskUnavailable(f"cannot reach the Dask scheduler at {address}: {error}") from error
        with client:
            yield client
        return
    # One single-threaded worker process per core: each conversion holds a core while it runs.
    # Forked from a server that has imported Dask once, the workers start and stop in a fraction
    # of the time freshly spawned ones take.
    with dask.config.set(LOCAL_CONFIG), \
            LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                         dashboard_address=None) as cluster, Client(cluster) as client:
        yield client


def batches(tasks: list[Task], sizes: list[int], workers: int) -> list[list[Task]]:
    """Consecutive tasks (largest first) grouped up to a share of the total size: a large input
    stays alone, small ones travel together."""
    share = sum(sizes) / (workers * BATCHES_PER_WORKER)
    groups: list[list[Task]] = []
    filled = share  # starts a group at the first task
    for task, size in zip(tasks, sizes):
        if filled + size > share or len(groups[-1]) == BATCH_FILES:
            groups.append([])
            filled = 0
        groups[-1].append(task)
        filled += size
    return groups


def run(tasks: list[Task], sizes: list[int], address: str, workers: int,
        on_result: Callable[[dict[str, Any]], None]) -> None:
    """Sends every task to the cluster; the workers write the outputs, so they must see the output folder."""
    with _client(address, workers) as client:
        from dask.distributed import as_completed

        groups = batches(tasks, sizes, workers)
        futures = client.map(convert_each, groups, pure=False)
        group_of = dict(zip(futures, groups))
        finished = as_completed(futures)
        for future in finished:
            group = group_of.pop(future)
            try:
                records = future.result()
            except Exception as error:  # a worker lost on an input (KilledWorker) and the like
                if len(group) == 1:
                    on_result(failure(group[0], error))
                    continue
                for task in group:  # each input again on its own, so only the culprit fails
                    alone = client.submit(convert_each, [task], pure=False)
                    group_of[alone] = [task]
                    finished.add(alone)
                continue
            for record in records:
                on_result(record)
            future.release()
