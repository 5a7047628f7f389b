"""Time of a 1,000-point sweep of the central-server model through the
Python module, as an analyst would call it: vorn.sweep over the users'
population 1 ... 1000 (exact MVA at each point), the result arranged into
its dicts and arrays.  Not part of the test run.

    PYTHONPATH=build/default/python /usr/bin/python3 bench/bench_python.py [REPEATS]

Prints the median and fastest of REPEATS runs (default 20) for one
thread and for one thread per core, and the same for a what-if on the
CPU's service time (1,000 values at the model's 20 users), whose points
are all the same size.
"""

import os
import pathlib
import statistics
import sys
import time

import vorn

MODEL = pathlib.Path(__file__).resolve().parent.parent.parent / "examples" / "central-server.json"
POINTS = 1000


def timed(run, repeats):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        sweep = run()
        times.append(time.perf_counter() - start)
        assert len(sweep) == POINTS and sweep.solved.all()
    return statistics.median(times), min(times)


def main(repeats):
    model = vorn.read_model(MODEL)
    cases = {
        "population 1..1000": lambda jobs: vorn.sweep(model, "users", from_=1, to=POINTS,
                                                      jobs=jobs),
        "CPU service, 1000 values": lambda jobs: vorn.sweep(
            model, "users", node="CPU", values=[0.2 * (1 + i / POINTS) for i in range(POINTS)],
            jobs=jobs),
    }
    print(f"{POINTS} sweep points of {MODEL.name}, {repeats} runs each "
          f"({os.cpu_count()} CPUs)")
    for name, run in cases.items():
        run(0)  # warm up
        for jobs, label in ((1, "1 thread"), (0, "one per core")):
            median, fastest = timed(lambda: run(jobs), repeats)
            print(f"  {name:24} {label:13} median {median * 1e3:7.2f} ms  "
                  f"fastest {fastest * 1e3:7.2f} ms")


if __name__ == "__main__":
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 20)
