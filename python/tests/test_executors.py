"""Work spread by any concurrent.futures.Executor: models pickle to the
last bit, vorn.sweep and vorn.solve_many give through a thread pool, a
process pool and a Dask cluster of worker processes exactly the rows and
results of running in this process, in order; vorn.size through a pool
the answer found here."""

import pickle
from concurrent.futures import ProcessPoolExecutor, ThreadPoolExecutor

import numpy as np
import pytest

import vorn
from conftest import EXAMPLES

CENTRAL = EXAMPLES / "central-server.json"
OPEN = EXAMPLES / "open.json"
TWO_TIMES = EXAMPLES / "multi-server-two-times.json"


def coded_model():
    """Every kind of station and class, visits and demands, priorities."""
    m = vorn.Model("coded")
    m.add_queue("cpu", "PS")
    m.add_multiserver("disks", 3)
    m.add_load_dependent("link", [1.0, 1.7, 2.2])
    m.add_delay("net")
    m.add_closed("batch", 4)
    m.add_closed("users", 6, think_time=2.5)
    m.add_open("web", 0.05)
    m.set_priority("users", 2)
    for k, station in enumerate(("cpu", "disks", "link", "net")):
        m.set_visits(station, "users", 1 + k, 0.01 * (k + 1) / 3)
        m.set_demand(station, "batch", 0.1 / (k + 1))
        m.set_demand(station, "web", 0.02 + 0.1 / 7 * k)
    return m


def same_bits(a, b):
    return np.asarray(a).tobytes() == np.asarray(b).tobytes()


def assert_same_results(a, b):
    for name in ("utilization", "queue_length", "residence_time", "throughput",
                 "class_throughput", "response_time", "jobs"):
        assert same_bits(getattr(a.arrays, name), getattr(b.arrays, name)), name
    assert (a.method, a.passes, a.approximations) == (b.method, b.passes, b.approximations)


def assert_same_rows(a, b):
    assert same_bits(a.values, b.values) and a.refusals == b.refusals
    assert a.approximations == b.approximations and a.parameter == b.parameter
    for name in ("throughput", "response_time", "jobs", "utilization", "queue_length"):
        assert same_bits(getattr(a.arrays, name), getattr(b.arrays, name)), name
    assert (a.bounds is None) == (b.bounds is None)
    for key in (a.bounds or {}):
        assert key == "class" and a.bounds[key] == b.bounds[key] or \
            same_bits(a.bounds[key], b.bounds[key])


@pytest.mark.parametrize("model", [coded_model(), *map(vorn.read_model, sorted(
    EXAMPLES.glob("*.json")))], ids=lambda m: m.name)
def test_models_pickle_to_the_last_bit(model):
    back = pickle.loads(pickle.dumps(model))
    assert back.to_json() == model.to_json()
    assert_same_results(vorn.solve(back), vorn.solve(model))


@pytest.fixture(scope="module")
def processes():
    with ProcessPoolExecutor(2) as pool:
        yield pool


@pytest.mark.parametrize("kind", ["threads", "processes"])
@pytest.mark.parametrize("chunk_size", [None, 7])
def test_a_sweep_spread_has_the_rows_of_one_run(kind, chunk_size, processes):
    # The open sweep runs past saturation: refused rows keep their place.
    requests = [dict(model=CENTRAL, cls="users", from_=1, to=60),
                dict(model=OPEN, cls="t1", from_=0.1, to=2, step=0.1),
                dict(model=CENTRAL, servers="CPU", from_=1, to=5),
                dict(model=TWO_TIMES, servers="CPU", from_=1, to=3, method="APPROX")]
    with ThreadPoolExecutor(3) as threads:
        executor = threads if kind == "threads" else processes
        for request in requests:
            spread = vorn.sweep(**request, executor=executor, chunk_size=chunk_size)
            assert_same_rows(spread, vorn.sweep(**request))
            assert spread == vorn.sweep(**request)  # methods and kept results too
    # The cautions come back with the rows: spread's parts carry them.
    spread = vorn.sweep(**requests[3], executor=processes, chunk_size=chunk_size)
    assert spread.result(1).per_class["short"].caution
    assert [spread.result(i).per_class["short"].caution for i in range(3)] == \
        [vorn.sweep(**requests[3]).result(i).per_class["short"].caution for i in range(3)]
    assert not vorn.sweep(**requests[1]).solved.all()


@pytest.mark.parametrize("kind", ["threads", "processes"])
def test_a_grid_spread_has_the_points_of_one_run(kind, processes):
    with ThreadPoolExecutor(3) as threads:
        executor = threads if kind == "threads" else processes
        for chunk_size in (None, 4):
            request = dict(x="t1=0.1..1.5:0.2", y=("t2", [0.1, 0.5]))
            spread = vorn.sweep(OPEN, **request, executor=executor, chunk_size=chunk_size)
            here = vorn.sweep(OPEN, **request)
            assert spread == here and spread.refusals == here.refusals
            assert spread.refusals  # past saturation


def test_results_and_sweeps_come_back_from_another_process_as_they_were(processes):
    # What joblib's caching and Dask's client.submit need: every value pickles.
    result = processes.submit(vorn.solve, coded_model()).result()
    assert result == vorn.solve(coded_model())
    assert_same_results(result, vorn.solve(coded_model()))
    sweep = processes.submit(vorn.sweep, CENTRAL, cls="users", from_=1, to=30,
                             work_budget=300).result()
    assert sweep == vorn.sweep(CENTRAL, cls="users", from_=1, to=30, work_budget=300)
    grid = processes.submit(vorn.sweep, CENTRAL, x="users=1..9:4", y="servers:CPU=1,2").result()
    assert grid == vorn.sweep(CENTRAL, x="users=1..9:4", y="servers:CPU=1,2")
    sized = processes.submit(vorn.size, CENTRAL, "R(users)<=2", servers={"CPU": (1, 4)})
    assert sized.result() == vorn.size(CENTRAL, "R(users)<=2", servers={"CPU": (1, 4)})


def test_solve_many_keeps_the_order_and_the_bits(processes):
    models = [coded_model(), CENTRAL, OPEN, {"model": "d", "nodes": [{"name": "q", "sched": "FCFS"}],
              "streams": [{"name": "s", "class": "TRANS", "rate": 0.5}],
              "demands": [{"node": "q", "stream": "s", "demand": 1.2}]}] * 3
    here = vorn.solve_many(models)
    assert [r.model for r in here] == [vorn.solve(m).model for m in models]
    assert here == [vorn.solve(m) for m in models]
    for executor in (None, processes):
        for chunk_size in (None, 1, 5):
            for a, b in zip(vorn.solve_many(models, executor=executor,
                                            chunk_size=chunk_size), here):
                assert_same_results(a, b)
    assert_same_results(vorn.solve_many([CENTRAL], "APPROX")[0], vorn.solve(CENTRAL, "APPROX"))


def test_a_refusal_anywhere_raises_its_model_error(processes):
    saturated = vorn.read_model(OPEN)
    saturated.set_arrival_rate("t1", 50)
    with pytest.raises(vorn.ModelError, match="saturat"):
        vorn.solve_many([CENTRAL, saturated], executor=processes)
    with pytest.raises(vorn.ModelError, match="chunk_size= is a whole number from 1 to 9223372036854775807, not 0"):
        vorn.solve_many([CENTRAL], executor=processes, chunk_size=0)


class CountingExecutor:
    """An executor's submit, counted."""

    def __init__(self, executor):
        self.executor, self.submitted = executor, 0

    def submit(self, function, *arguments):
        self.submitted += 1
        return self.executor.submit(function, *arguments)


SIZINGS = {
    # A small space: exhaustive.
    "small": dict(targets="R(users)<=2", servers={"CPU": (1, 6), "Disk1": (1, 6, 2)},
                  speed={"Disk2": ([1, 0.5], [0, 3])}, growth=(1, 1.8)),
    # A utilization target of a closed class is not proven monotone: every
    # one of 4400 solves, exhaustively.
    "not monotone": dict(targets=["R(users)<=1.5", "U(CPU)<=0.6"],
                         servers={"CPU": (1, 20), "Disk1": (1, 20)}, growth=(1, 2)),
    "nothing meets": dict(targets="R(users)<=0.3", servers=["CPU=1..3"]),
    # Monotone and large: the staircase, here whatever the executor.
    "staircase": dict(targets="R(users)<=1.2", servers={"CPU": (1, 40), "Disk1": (1, 40),
                                                        "Disk2": (1, 40)}, growth=(1, 2)),
}


@pytest.mark.parametrize("kind", ["threads", "processes"])
@pytest.mark.parametrize("case", SIZINGS)
def test_a_sizing_spread_finds_the_answer_found_here(kind, case, processes):
    request = SIZINGS[case]
    here = vorn.size(CENTRAL, **request)
    with ThreadPoolExecutor(3) as threads:
        executor = CountingExecutor(threads if kind == "threads" else processes)
        for chunk_size in (None, 5):
            assert vorn.size(CENTRAL, **request, executor=executor, chunk_size=chunk_size) == here
    assert (here["method"] == "staircase") == (case == "staircase")
    assert (executor.submitted == 0) == (case == "staircase")


def test_a_sizing_mistake_is_refused_with_an_executor_too(processes):
    with pytest.raises(vorn.ModelError, match='no class "bots"'):
        vorn.size(CENTRAL, "R(bots)<=2", servers={"CPU": (1, 2)}, executor=processes)
    with pytest.raises(vorn.ModelError, match="chunk_size= is a whole number from 1 to 9223372036854775807, not 0"):
        vorn.size(CENTRAL, "R(users)<=2", servers={"CPU": (1, 2)}, executor=processes,
                  chunk_size=0)


def test_a_what_if_of_another_model_is_refused():
    what_if, values = vorn._vorn.plan_sweep(vorn.read_model(OPEN), cls="t2", from_=0.1, to=0.2)
    one_class = vorn.Model("small")
    one_class.add_queue("q")
    one_class.add_open("o", 0.1)
    one_class.set_demand("q", "o", 1.0)
    with pytest.raises(vorn.ModelError, match="what-if is of another model"):
        vorn._vorn.run_sweep(one_class, pickle.loads(pickle.dumps(what_if)), values, dict(
            method="AUTO", tolerance=None, max_passes=None, memory_budget=None,
            work_budget=None, idle_classes_absent=False, jobs=1, keep_results=True))


def test_a_dask_cluster_of_processes_gives_the_rows_and_the_sizing_of_one_run():
    distributed = pytest.importorskip("dask.distributed")
    request = dict(model=CENTRAL, cls="users", station="Disk1", from_=0, to=0.99999,
                   step=1e-5)
    here = vorn.sweep(**request)
    assert len(here) == 100_000
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        spread = vorn.sweep(**request, executor=client.get_executor())
        sized = vorn.size(CENTRAL, **SIZINGS["not monotone"], executor=client.get_executor())
    assert_same_rows(spread, here)
    assert sized == vorn.size(CENTRAL, **SIZINGS["not monotone"])
