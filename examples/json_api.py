"""libvorn's JSON interface from Python through ctypes, with no binding
compiled: a model solved, a sweep stopped from another thread, and a
question asked wrongly.

    python3 json_api.py [PATH_OF_libvorn_json.so]

Without a path, the library is looked up as the system's linker would
(ctypes.util.find_library), which finds an installed libvorn_json.so.
"""
import ctypes
import ctypes.util
import json
import sys
import threading
import time

MODEL = {
    "model": "one queue",
    "nodes": [{"name": "CPU", "sched": "FCFS"}],
    "streams": [{"name": "users", "class": "TERM", "population": 2, "think": 1.0}],
    "demands": [{"node": "CPU", "stream": "users", "demand": 1.0}],
}


def load(path=None):
    path = path or ctypes.util.find_library("vorn_json")
    if not path:
        sys.exit("json_api.py: libvorn_json.so not found; give its path")
    lib = ctypes.CDLL(path)
    for name in ("solve", "sweep", "grid", "size", "headroom", "compare"):
        call = getattr(lib, "vorn_json_" + name)
        call.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_int)]
        # A pointer, not c_char_p, so that the answer can be freed.
        call.restype = ctypes.c_void_p
    lib.vorn_json_free.argtypes = [ctypes.c_void_p]
    lib.vorn_json_free.restype = None
    lib.vorn_json_version.restype = ctypes.c_char_p
    return lib


def ask(lib, question, request, stop=None):
    """The answer as a dict: {"answer": ...} or {"error": {"kind", "message"}}."""
    flag = ctypes.byref(stop) if stop is not None else None
    pointer = getattr(lib, "vorn_json_" + question)(json.dumps(request).encode(), flag)
    if not pointer:
        raise MemoryError("no memory for the answer")
    try:
        return json.loads(ctypes.string_at(pointer).decode())
    finally:
        lib.vorn_json_free(pointer)


def main():
    lib = load(sys.argv[1] if len(sys.argv) > 1 else None)

    solved = ask(lib, "solve", {"model": MODEL, "method": "EXACT"})
    print(f"throughput {solved['answer']['classes'][0]['throughput']:.4f}")

    sweep = ask(lib, "sweep", {"model": MODEL, "parameter": "population", "class": "users",
                               "from": 1, "to": 4})
    print("points", len(sweep["answer"]["points"]))

    # The ctypes call releases the GIL, so this thread raises the flag
    # while the sweep runs.
    stop = ctypes.c_int(0)
    raiser = threading.Timer(0.05, lambda: setattr(stop, "value", 1))
    raiser.start()
    endless = ask(lib, "sweep", {"model": MODEL, "parameter": "population", "class": "users",
                                 "from": 1000000, "to": 1100000}, stop)
    raiser.join()
    print("stopped:", endless["error"]["kind"])

    late = ask(lib, "sweep", {"model": MODEL, "parameter": "population", "class": "users",
                              "from": 1000000, "to": 1100000, "deadline_ms": 50})
    print("ended:", late["error"]["kind"])

    print("refused:", ask(lib, "size", {"model": 7})["error"]["kind"])
    print("vorn", lib.vorn_json_version().decode())


if __name__ == "__main__":
    main()
