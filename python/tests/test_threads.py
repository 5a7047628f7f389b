"""Solving from several Python threads: the results are those of solving
one after the other, and the GIL is released while the engine works."""

import threading
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np

import vorn
from conftest import EXAMPLES
from reference import CASES


def three_class(population, stations=10):
    m = vorn.Model(f"three classes of {population}")
    for k in range(stations):
        m.add_queue(f"S{k}")
    for c in range(3):
        m.add_closed(f"c{c}", population, 1.0 + c)
    for k in range(stations):
        for c in range(3):
            m.set_demand(k, c, 0.01 + 0.01 * ((k + 2 * c) % 7))
    return m


def jobs():
    """Models of several sizes and methods, each with its method."""
    work = [(three_class(n), "EXACT") for n in range(1, 40, 3)]
    work += [(three_class(n), "APPROX") for n in range(5, 200, 15)]
    work += [(CASES[name][0](), CASES[name][1]) for name in sorted(CASES)]
    return work


def figures(result):
    return (result.arrays.class_throughput, result.arrays.queue_length,
            result.arrays.residence_time)


def test_parallel_solves_match_serial_ones():
    work = jobs()
    serial = [vorn.solve(model, method) for model, method in work]
    with ThreadPoolExecutor(max_workers=8) as pool:
        parallel = list(pool.map(lambda job: vorn.solve(*job), work * 3))
    for i, result in enumerate(parallel):
        want = serial[i % len(work)]
        assert result.model == want.model
        for got, expected in zip(figures(result), figures(want)):
            np.testing.assert_array_equal(got, expected)


def test_one_model_solved_from_many_threads_at_once():
    model = three_class(30)
    want = vorn.solve(model, "EXACT").arrays.queue_length
    with ThreadPoolExecutor(max_workers=8) as pool:
        results = list(pool.map(lambda _: vorn.solve(model, "EXACT"), range(16)))
    for result in results:
        np.testing.assert_array_equal(result.arrays.queue_length, want)


def test_refusals_in_threads_reach_their_callers():
    def solve_or_error(population):
        try:
            return vorn.solve(three_class(population), "EXACT", memory_budget=1)
        except vorn.ModelError as error:
            return str(error)
    with ThreadPoolExecutor(max_workers=4) as pool:
        messages = list(pool.map(solve_or_error, range(1, 9)))
    assert all("more than the memory budget of 1 bytes" in m for m in messages)


def stamps_inside(work):
    """How many times this thread ran in the middle half of ``work``, run
    on another thread."""
    window = {}

    def timed():
        window["start"] = time.monotonic()
        work()
        window["end"] = time.monotonic()

    worker = threading.Thread(target=timed)
    stamps = []
    worker.start()
    while worker.is_alive():
        stamps.append(time.monotonic())
    worker.join()
    start, end = window["start"], window["end"]
    middle = (start + (end - start) / 4, end - (end - start) / 4)
    return sum(middle[0] < t < middle[1] for t in stamps)


# With the GIL held throughout the engine's work this thread could not run
# inside its middle half at all.

def test_python_runs_while_a_solve_is_under_way():
    model = three_class(150)  # an exact solve of some tenths of a second
    assert stamps_inside(lambda: vorn.solve(model, "EXACT")) > 100


def test_python_runs_while_a_sweep_is_under_way():
    central = EXAMPLES / "central-server.json"
    assert stamps_inside(lambda: vorn.sweep(central, "users", from_=1, to=4000, jobs=1)) > 100
