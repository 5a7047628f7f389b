"""Ctrl-C during a long solve or sweep: KeyboardInterrupt comes out of
vorn.solve and vorn.sweep while the engine works, and the interpreter goes
on."""

import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest

# One class of 4e10 jobs: 8e10 steps, within the work budget, and far
# longer than the timeout below if the signal were not seen.
CHILD = textwrap.dedent("""
    import signal, sys
    import vorn
    # A shell's background job starts with SIGINT ignored; Python's handler is wanted.
    signal.signal(signal.SIGINT, signal.default_int_handler)
    m = vorn.Model("long")
    m.add_queue("CPU")
    m.add_queue("Disk")
    m.add_closed("users", 4e10, 1.0)
    m.set_demand(0, 0, 0.2)
    m.set_demand(1, 0, 0.1)
    print("solving", flush=True)
    try:
        if sys.argv[1] == "solve":
            vorn.solve(m, "EXACT")
        else:
            vorn.sweep(m, "users", values=[1, 4e10, 3e10], method="EXACT", jobs=int(sys.argv[2]))
    except KeyboardInterrupt:
        print("KeyboardInterrupt", flush=True)
    print("then", vorn.solve(m).method, flush=True)
""")


@pytest.mark.parametrize("call", [["solve"], ["sweep", "1"], ["sweep", "0"]])
def test_ctrl_c_raises_keyboard_interrupt_out_of_the_engine(call):
    child = subprocess.Popen([sys.executable, "-c", CHILD, *call], env=os.environ.copy(),
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "solving\n"
        time.sleep(0.5)  # well into the solve
        child.send_signal(signal.SIGINT)
        out, err = child.communicate(timeout=60)
    finally:
        child.kill()
    assert out == "KeyboardInterrupt\nthen LINEARIZER\n", err
    assert child.returncode == 0


# A hundred and twenty-eight parts of one point of 1e8 jobs, each a second
# or so, on a pool of two workers: over a minute of work, of which Ctrl-C
# leaves only the parts already running or handed to a worker process.
CHILD_WITH_EXECUTOR = textwrap.dedent("""
    import signal, sys
    from concurrent.futures import ProcessPoolExecutor, ThreadPoolExecutor
    import vorn
    signal.signal(signal.SIGINT, signal.default_int_handler)
    m = vorn.Model("long")
    m.add_queue("CPU")
    m.add_queue("Disk")
    m.add_closed("users", 1e8, 1.0)
    m.set_demand(0, 0, 0.2)
    m.set_demand(1, 0, 0.1)
    pool = (ThreadPoolExecutor if sys.argv[1] == "threads" else ProcessPoolExecutor)(2)
    pool.submit(int).result()  # the workers started
    print("solving", flush=True)
    try:
        vorn.sweep(m, "users", values=[1e8] * 128, method="EXACT", executor=pool,
                   chunk_size=1)
    except KeyboardInterrupt:
        print("KeyboardInterrupt", flush=True)
""")


@pytest.mark.parametrize("kind", ["threads", "processes"])
def test_ctrl_c_with_an_executor_cancels_the_work_not_started(kind):
    child = subprocess.Popen([sys.executable, "-c", CHILD_WITH_EXECUTOR, kind],
                             env=os.environ.copy(), stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    try:
        assert child.stdout.readline() == "solving\n"
        time.sleep(0.5)
        child.send_signal(signal.SIGINT)
        # Waiting for every point would take over a minute, and several times
        # that on a loaded machine; the few left take seconds.
        out, err = child.communicate(timeout=45)
    finally:
        child.kill()
    assert out == "KeyboardInterrupt\n", err
