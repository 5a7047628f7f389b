"""Time of a 1,000-point sweep of the central-server model through the
Python module, as an analyst would call it: vorn.sweep over the users'
population 1 ... 1000 (exact MVA at each point), the result arranged into
its dicts and arrays.  Not part of the test run.

    PYTHONPATH=build/default/python /usr/bin/python3 bench/bench_python.py [REPEATS]

Prints the median and fastest of REPEATS runs (default 20) for one
thread and for one thread per core, and the same for a what-if on the
CPU's service time (1,000 values at the model's 20 users), whose points
are all the same size; each sweep as called (keeping every row's whole
result) and with keep_results=False.  Then what the values cost: a
solve of the model as called from Python, and a pickle round trip of
the population sweep and of a result.
"""

import os
import pickle
import pathlib
import statistics
import sys
import time

import vorn

MODEL = pathlib.Path(__file__).resolve().parent.parent.parent / "examples" / "central-server.json"
POINTS = 1000


def timed(run, repeats, check=lambda sweep: len(sweep) == POINTS and sweep.solved.all()):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        value = run()
        times.append(time.perf_counter() - start)
        assert check(value)
    return statistics.median(times), min(times)


def values(model, repeats):
    """What the package's values cost beyond the engine's work."""
    sweep = vorn.sweep(model, "users", from_=1, to=POINTS)
    result = vorn.solve(model)
    calls = 1000
    cases = {
        f"solve, {calls} calls": lambda: [vorn.solve(model) for _ in range(calls)],
        f"pickle round trip, sweep of {POINTS}": lambda: pickle.loads(pickle.dumps(sweep)),
        f"pickle round trip, result, {calls} times": lambda: [
            pickle.loads(pickle.dumps(result)) for _ in range(calls)],
    }
    for name, run in cases.items():
        median, fastest = timed(run, repeats, check=lambda value: value is not None)
        print(f"  {name:38} median {median * 1e3:7.2f} ms  fastest {fastest * 1e3:7.2f} ms")


def kept(keep):
    """keep_results=False where asked (a vorn without the keyword keeps none)."""
    return {} if keep else {"keep_results": False}


def main(repeats):
    model = vorn.read_model(MODEL)
    cases = {
        "population 1..1000": lambda jobs, keep: vorn.sweep(
            model, "users", from_=1, to=POINTS, jobs=jobs, **kept(keep)),
        "CPU service, 1000 values": lambda jobs, keep: vorn.sweep(
            model, "users", node="CPU", values=[0.2 * (1 + i / POINTS) for i in range(POINTS)],
            jobs=jobs, **kept(keep)),
    }
    print(f"{POINTS} sweep points of {MODEL.name}, {repeats} runs each "
          f"({os.cpu_count()} CPUs)")
    for name, run in cases.items():
        run(0, True)  # warm up
        for keep in (True, False):
            for jobs, label in ((1, "1 thread"), (0, "one per core")):
                median, fastest = timed(lambda: run(jobs, keep), repeats)
                suffix = "" if keep else ", no results"
                print(f"  {name:24} {label + suffix:25} median {median * 1e3:7.2f} ms  "
                      f"fastest {fastest * 1e3:7.2f} ms")
    values(model, repeats)


if __name__ == "__main__":
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 20)
