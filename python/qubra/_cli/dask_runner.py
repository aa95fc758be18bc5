"""Running conversions on a Dask cluster: a running scheduler, or a LocalCluster for the run."""

from __future__ import annotations

import contextlib
import importlib.util
import multiprocessing
import multiprocessing.forkserver
from collections.abc import Callable, Iterator
from typing import Any

from .convert_job import Task, convert, failure

INSTALL_HINT = "--dask needs Dask's distributed scheduler: pip install 'qubra[dask]'"
CONNECT_SECONDS = 30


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
    with dask.config.set({"distributed.worker.multiprocessing-method": "forkserver"}), \
            LocalCluster(n_workers=workers, threads_per_worker=1, processes=True, host="127.0.0.1",
                         dashboard_address=None) as cluster, Client(cluster) as client:
        yield client


def run(tasks: list[Task], address: str, workers: int, on_result: Callable[[dict[str, Any]], None]) -> None:
    """Sends every task to the cluster; the workers write the outputs, so they must see the output folder."""
    with _client(address, workers) as client:
        from dask.distributed import as_completed

        futures = client.map(convert, tasks, pure=False)
        task_of = dict(zip(futures, tasks))
        for future in as_completed(futures):
            try:
                on_result(future.result())
            except Exception as error:  # a worker lost on this input (KilledWorker) and the like
                on_result(failure(task_of[future], error))
            future.release()
