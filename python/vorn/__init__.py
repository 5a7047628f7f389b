"""vorn - analytic queueing-network models solved by libvorn's engine.

A model comes from a dict in the model-file schema of the ``vorn`` command,
from a model file (JSON or ``.jmva``), or is built in code with ``Model``.
``solve`` returns a ``Result`` whose figures are dicts keyed by class and
station names, with numpy arrays in class x station order under
``Result.arrays``; ``sweep`` mirrors ``vorn sweep``; ``solve_many`` solves a
list of models, and it, ``sweep`` and ``size`` take any ``concurrent.futures``
executor (a process pool, a Dask cluster's) to spread the work; ``bounds`` gives each
class's asymptotic (and, where they apply, balanced) bounds;
``Model.save`` writes a model as a model file.  Every refusal
raises ``ModelError``, a ``ValueError`` carrying the engine's message.

This layer only arranges what the compiled ``_vorn`` extension returns: the
model-file reader, the translation to the engine and every solver are the
C++ ones.
"""

import json as _json
import os as _os
import warnings as _warnings
from types import MappingProxyType as _MappingProxyType
from types import ModuleType as _ModuleType
from types import SimpleNamespace as _SimpleNamespace

import numpy as _np

from . import _vorn
from ._vorn import (ClassBounds, ClassKind, Discipline, ExactCost, Model, ModelError,
                    StationKind, __version__)

__all__ = [
    "ClassKind", "Discipline", "Model", "ModelError", "StationKind",
    "Result", "ClassFigures", "Arrays", "ClassBounds", "ExactCost",
    "Sweep", "as_model", "model_from_dict", "read_model", "solve", "solve_many", "sweep",
    "bounds", "exact_cost", "explore", "size", "headroom",
]


# --------------------------------------------------------------------------
# Models

class _Loaded:
    """A model with the method and tolerance its model file names (AUTO and
    the engine's default tolerance for a Model built in code)."""

    def __init__(self, model, method="AUTO", tolerance=None, jmt_rules=False, warning=""):
        self.model, self.method, self.tolerance = model, method, tolerance
        self.jmt_rules = jmt_rules  # a .jmva file's: idle classes left out
        self.warning = warning

    def settings(self, method, tolerance):
        """The method and tolerance asked for, each defaulting to this one's."""
        return (self.method if method is None else str(method).upper(),
                self.tolerance if tolerance is None else tolerance)


def _plain(value):
    """numpy scalars and arrays in a dict, as the numbers and lists they hold."""
    for convert in ("tolist", "item"):
        if hasattr(value, convert):
            return getattr(value, convert)()
    raise TypeError(f"Object of type {type(value).__name__} is not JSON serializable")


def _dict_text(document, name):
    try:
        return _json.dumps(document, allow_nan=False, default=_plain)
    except (TypeError, ValueError) as error:
        raise ModelError(f"{name}: not a model-file document: {error}") from None


def _load(source):
    if isinstance(source, Model):
        return _Loaded(source)
    if isinstance(source, dict):
        return _Loaded(*_vorn.load_json(_dict_text(source, "<dict>"), "<dict>"))
    if isinstance(source, (str, _os.PathLike)):
        loaded = _Loaded(*_vorn.load_file(_os.fspath(source)))
        if loaded.warning:
            _warnings.warn(f"{_os.fspath(source)}: {loaded.warning}", stacklevel=3)
        return loaded
    raise TypeError(f"expected a vorn.Model, a dict or a model-file path, not "
                    f"{type(source).__name__}")


def model_from_dict(document, name="<dict>"):
    """The model described by ``document``, a dict in the model-file schema of
    the ``vorn`` command.  ``name`` stands for a file name in messages."""
    return _vorn.load_json(_dict_text(document, name), name)[0]


def read_model(path):
    """The model in the file at ``path`` (a JSON model file or ``.jmva``)."""
    return _vorn.load_file(_os.fspath(path))[0]


def as_model(model):
    """``model`` as a ``Model``: a Model itself, a dict or a file path."""
    return _load(model).model


# --------------------------------------------------------------------------
# Results

_SHOWN = 3  # classes or stations a repr lists before "... N more"


def _figure(value):
    return f"{value:.5g}"


def _listed(entries):
    """The first few entries of a repr, and how many more there are."""
    shown = ", ".join(entries[:_SHOWN])
    return shown if len(entries) <= _SHOWN else f"{shown}, ... {len(entries) - _SHOWN} more"


def _station_entries(stations, utilization, queue_length):
    return [f"{s} U={_figure(utilization[s])} Q={_figure(queue_length[s])}" for s in stations]


def _by_name(names, values):
    return _MappingProxyType(dict(zip(names, values)))


def _read_only(*arrays):
    for array in arrays:
        array.flags.writeable = False


class Arrays:
    """A result's figures as read-only numpy arrays.

    (classes, stations): ``utilization``, ``queue_length``,
    ``residence_time`` (per job, visits included) and ``throughput`` (visits
    per time unit).  Per class: ``class_throughput``, ``response_time``,
    ``jobs``.  Per station: ``station_utilization``,
    ``station_queue_length``, ``station_throughput``,
    ``station_residence_time``.  ``classes`` and ``stations`` name the rows
    and columns, in the order the model has them.
    """

    def __init__(self, raw):
        self.classes = tuple(c.name for c in raw.classes)
        self.stations = tuple(s.name for s in raw.stations)
        self.utilization = raw.utilization
        self.queue_length = raw.queue_length
        self.residence_time = raw.residence_time
        self.throughput = raw.throughput
        self.class_throughput = _np.array([c.throughput for c in raw.classes])
        self.response_time = _np.array([c.response_time for c in raw.classes])
        self.jobs = _np.array([c.jobs for c in raw.classes])
        self.station_utilization = _np.array([s.utilization for s in raw.stations])
        self.station_queue_length = _np.array([s.queue_length for s in raw.stations])
        self.station_throughput = _np.array([s.throughput for s in raw.stations])
        self.station_residence_time = _np.array([s.residence_time for s in raw.stations])
        _read_only(*(a for a in vars(self).values() if isinstance(a, _np.ndarray)))


class ClassFigures:
    """One class's figures: its own, and at each station (dicts keyed by
    station name)."""

    def __init__(self, raw, arrays, c):
        stations = arrays.stations
        figures = raw.classes[c]
        self.name = figures.name
        self.throughput = figures.throughput
        self.response_time = figures.response_time
        self.jobs = figures.jobs
        self.utilization = _by_name(stations, arrays.utilization[c].tolist())
        self.queue_length = _by_name(stations, arrays.queue_length[c].tolist())
        self.residence_time = _by_name(stations, arrays.residence_time[c].tolist())
        self.station_throughput = _by_name(stations, arrays.throughput[c].tolist())

    def __repr__(self):
        stations = _station_entries(tuple(self.utilization), self.utilization,
                                    self.queue_length)
        return (f"<vorn.ClassFigures '{self.name}': X={_figure(self.throughput)} "
                f"R={_figure(self.response_time)} N={_figure(self.jobs)}; "
                f"{_listed(stations)}>")


class Result:
    """The figures of one solution.

    Per class (keyed by class name): ``throughput``, ``response_time``
    (think time excluded), ``jobs`` (mean number at the stations).
    Per station (keyed by station name): ``utilization`` (per server at a
    multi-server station), ``queue_length``, ``station_throughput`` (visits
    per time unit) and ``station_residence_time``.
    Per class and station: ``per_class[cls].utilization[station]`` and
    likewise ``queue_length``, ``residence_time`` (per job, visits
    included) and ``station_throughput``.
    ``arrays`` holds the same figures as numpy arrays.
    ``passes``: an approximate method's core passes (Linearizer: of all its
    rounds); ``outer_iterations``: Linearizer's rounds (0 for the others).
    ``approximations``: what in the figures is approximate beyond the
    method, one plain line each (a multi-server station whose classes
    differ in service time there, solved by Seidmann's approximation);
    empty when nothing is.
    """

    def __init__(self, raw):
        self.model = raw.model
        self.method = raw.method
        self.passes = raw.passes
        self.tolerance_reached = raw.tolerance_reached
        self.outer_iterations = raw.outer_iterations
        self.approximations = tuple(raw.approximations)
        self.arrays = a = Arrays(raw)
        self.classes, self.stations = classes, stations = a.classes, a.stations
        self.throughput = _by_name(classes, a.class_throughput.tolist())
        self.response_time = _by_name(classes, a.response_time.tolist())
        self.jobs = _by_name(classes, a.jobs.tolist())
        self.utilization = _by_name(stations, a.station_utilization.tolist())
        self.queue_length = _by_name(stations, a.station_queue_length.tolist())
        self.station_throughput = _by_name(stations, a.station_throughput.tolist())
        self.station_residence_time = _by_name(stations, a.station_residence_time.tolist())
        self.per_class = _MappingProxyType(
            {name: ClassFigures(raw, a, c) for c, name in enumerate(classes)})

    def to_pandas(self):
        """A tidy data frame: one row per class x station, class order then
        station order, with the class's own figures repeated on its rows."""
        import pandas as pd
        a = self.arrays
        rows = []
        for c, cls in enumerate(a.classes):
            for k, station in enumerate(a.stations):
                rows.append({
                    "class": cls, "station": station,
                    "utilization": a.utilization[c, k],
                    "queue_length": a.queue_length[c, k],
                    "residence_time": a.residence_time[c, k],
                    "throughput": a.throughput[c, k],
                    "class_throughput": a.class_throughput[c],
                    "response_time": a.response_time[c],
                })
        return pd.DataFrame(rows, columns=[
            "class", "station", "utilization", "queue_length", "residence_time",
            "throughput", "class_throughput", "response_time"])

    def __repr__(self):
        classes = [f"{c} X={_figure(self.throughput[c])} R={_figure(self.response_time[c])}"
                   for c in self.classes]
        stations = _station_entries(self.stations, self.utilization, self.queue_length)
        approximate = "".join(f"; approximate: {note}" for note in self.approximations)
        return (f"<vorn.Result '{self.model}' by {self.method}: {_listed(classes)}; "
                f"{_listed(stations)}{approximate}>")


# --------------------------------------------------------------------------
# Solving

def solve(model, method=None, tolerance=None, *, max_passes=None, memory_budget=None,
          work_budget=None):
    """Solves ``model``: a Model, a dict in the model-file schema, or the
    path of a model file.

    ``method``: "AUTO", "EXACT", "APPROX" (Bard-Schweitzer), "LINEARIZER",
    for priority stations "SCA" (shadow servers), "CL" (Chandy and
    Lakshmi) or "PRIO-ARRIVAL", or "MARKOV" (the exact solution of the
    model's Markov chain, any station kind); None takes the one the model file names (AUTO when it
    names none, and for a Model).  ``tolerance``: the approximate methods'
    largest relative change between passes; None takes the model file's,
    else the engine's default.  ``max_passes``: the approximate methods'
    cap.  ``memory_budget`` (bytes, 1 GiB) and ``work_budget`` (steps of
    the recursion, 10**11, about a minute; see ``exact_cost``): what an
    exact solution may take, beyond which EXACT and CL refuse (MARKOV
    over the memory budget) and AUTO
    solves approximately; None takes the engine's defaults.  Raises
    ModelError for a model or method the engine refuses; Ctrl-C stops the
    solve with KeyboardInterrupt.
    """
    loaded = _load(model)
    raw = _vorn.solve(loaded.model, *loaded.settings(method, tolerance), max_passes,
                      memory_budget, loaded.jmt_rules, work_budget=work_budget)
    return Result(raw)


def _raw_state(raw):
    """A RawResult as plain values that pickle, read by Result as the
    RawResult itself."""
    plain = _SimpleNamespace
    return plain(
        model=raw.model, method=raw.method, passes=raw.passes,
        tolerance_reached=raw.tolerance_reached, outer_iterations=raw.outer_iterations,
        approximations=list(raw.approximations),
        classes=[plain(name=c.name, throughput=c.throughput, response_time=c.response_time,
                       jobs=c.jobs) for c in raw.classes],
        stations=[plain(name=k.name, utilization=k.utilization, queue_length=k.queue_length,
                        throughput=k.throughput, residence_time=k.residence_time)
                  for k in raw.stations],
        utilization=raw.utilization, queue_length=raw.queue_length,
        residence_time=raw.residence_time, throughput=raw.throughput)


def _solve_chunk(items, max_passes, memory_budget, work_budget):
    """Solves (model, method, tolerance, JMT's rules) items where an
    executor runs it; returns their raw results as plain values."""
    return [_raw_state(_vorn.solve(model, method, tolerance, max_passes, memory_budget, rules,
                                   work_budget=work_budget))
            for model, method, tolerance, rules in items]


def _chunks(items, chunk_size):
    """Consecutive slices of ``items``: of ``chunk_size``, or by default about
    64 of them, so that an executor's workers share the work evenly."""
    if chunk_size is None:
        chunk_size = max(1, -(-len(items) // 64))
    elif int(chunk_size) < 1:
        raise ModelError(f"chunk_size= is a whole number of at least 1, not {chunk_size!r}")
    size = int(chunk_size)
    return [items[i:i + size] for i in range(0, len(items), size)]


def _spread(executor, function, chunks, *arguments):
    """function(chunk, *arguments) for every chunk through the executor's
    submit, the results in chunk order."""
    futures = [executor.submit(function, chunk, *arguments) for chunk in chunks]
    return [future.result() for future in futures]


def solve_many(models, method=None, tolerance=None, *, max_passes=None, memory_budget=None,
               work_budget=None, executor=None, chunk_size=None):
    """Solves every model of ``models`` (Models, dicts or model-file paths, as
    ``solve`` takes them) and returns their ``Result``s in the same order.

    ``executor``: any ``concurrent.futures.Executor`` (a ``ProcessPoolExecutor``,
    a ``ThreadPoolExecutor``, ``dask.distributed.Client(...).get_executor()``),
    which solves chunks of ``chunk_size`` models (default: about 64 chunks)
    where it runs them; the results are those of solving in this process, to
    the last bit.  None solves them here, one after another.  The first
    refusal raises its ModelError.
    """
    items = []
    for model in models:
        loaded = _load(model)
        items.append((loaded.model, *loaded.settings(method, tolerance), loaded.jmt_rules))
    if executor is None:
        return [Result(raw) for raw in _solve_chunk(items, max_passes, memory_budget,
                                                    work_budget)]
    chunks = _spread(executor, _solve_chunk, _chunks(items, chunk_size), max_passes,
                     memory_budget, work_budget)
    return [Result(raw) for chunk in chunks for raw in chunk]


def _sweep_chunk(values, model, what_if, settings):
    """The sweep's rows at ``values``, where an executor runs it."""
    return _vorn.run_sweep(model, what_if, values, *settings)


def _joined_sweeps(parts):
    """Rows of consecutive chunks of one sweep as the rows of the whole."""
    first = parts[0]
    joined = {"parameter": first["parameter"]}
    for key in ("values", "throughput", "response_time", "jobs", "utilization",
                "queue_length"):
        joined[key] = _np.concatenate([part[key] for part in parts])
    for key in ("refusals", "approximations"):
        joined[key] = [entry for part in parts for entry in part[key]]
    if first["bounds"] is None:
        joined["bounds"] = None
    else:
        joined["bounds"] = {key: value if key == "class" else
                            _np.concatenate([part["bounds"][key] for part in parts])
                            for key, value in first["bounds"].items()}
    return joined


def _either(value, name, old_value, old_name):
    """A keyword given under its name or under the model file's word for it."""
    if value is not None and old_value is not None:
        raise ModelError(f"give {name}= or {old_name}=, not both")
    return old_value if value is None else value


def sweep(model, cls=None, *, station=None, demand=False, servers=None, mix=None, total=None,
          from_=None, to=None, step=None, values=None, jobs=0, method=None, tolerance=None,
          max_passes=None, memory_budget=None, work_budget=None, stream=None, node=None,
          executor=None, chunk_size=None, think=None, parameter=None, second=None):
    """Solves ``model`` afresh at every value of one parameter and returns
    a ``Sweep``; the parameters are those of ``vorn sweep``.

    What varies (exactly one of):
      ``cls=C``                a closed class's population or an open
                               class's arrival rate;
      ``cls=C, station=K``     the class's service time per visit at the
                               station (``demand=True``: its demand there);
      ``servers=K``            the station's number of servers;
      ``mix="C1,C2"`` (or a pair), ``total=T``: the share beta of T jobs in
                               C1, the rest in C2, beta from 0 to 1;
      ``think=C``              a closed class's think time;
      ``parameter=WORD``       any parameter of the what-if table
                               (``vorn.parameters()`` lists them) with the
                               names it takes: ``cls=``, ``station=``, and
                               for a mix ``second=`` and ``total=``.
    ``stream=`` and ``node=`` are the model file's words for ``cls=`` and
    ``station=``, and ``vorn sweep``'s (``--stream``, ``--node``).
    The values run ``from_`` ... ``to`` by ``step`` (``--from``, ``--to``,
    ``--step``, with their defaults), or are given as ``values``.  A point
    the solver refuses (a saturated station) is a row with NaN figures and
    the solver's message in ``refusals``; the sweep goes on.  ``jobs``:
    threads, 0 for one per core.  ``method``, ``tolerance`` and the
    budgets as for ``solve``; Ctrl-C stops the sweep with
    KeyboardInterrupt.  A .jmva file's own what-if analysis runs when the
    call names nothing to sweep.

    ``executor``: any ``concurrent.futures.Executor`` (a process pool, a
    thread pool, ``dask.distributed.Client(...).get_executor()``) solves
    consecutive chunks of ``chunk_size`` values (default: about 64 chunks),
    each on ``jobs`` threads (default with an executor: one); the rows are
    those of the sweep run here, in order, to the last bit.
    """
    cls = _either(cls, "cls", stream, "stream")
    station = _either(station, "station", node, "node")
    loaded = _load(model)
    path = _os.fspath(model) if isinstance(model, (str, _os.PathLike)) else None
    if mix is not None and not isinstance(mix, str):
        mix = [str(name) for name in mix]
    what_if, values = _vorn.plan_sweep(
        loaded.model, parameter=parameter or "", cls=cls or "", station=station or "",
        second=second or "", demand=bool(demand), servers=servers or "",
        mix=mix if mix else None, total=total, think=think or "", from_=from_, to=to,
        step=step, values=None if values is None else [float(v) for v in values], path=path)
    values = [float(v) for v in values]
    threads = int(jobs) if jobs or executor is None else 1
    settings = (*loaded.settings(method, tolerance), max_passes, memory_budget, threads,
                loaded.jmt_rules, work_budget)
    if executor is None or not values:
        raw = _sweep_chunk(values, loaded.model, what_if, settings)
    else:
        raw = _joined_sweeps(_spread(executor, _sweep_chunk, _chunks(values, chunk_size),
                                     loaded.model, what_if, settings))
    return Sweep(raw, loaded.model)


class Sweep:
    """The rows of a sweep, in value order.

    ``parameter`` names what varied ("population", "arrival rate",
    "service time", "demand", "servers", "beta" or "think time"); ``values`` holds its
    values.  Per class (keyed by name, one array entry per row):
    ``throughput``, ``response_time``, ``jobs``; per station:
    ``utilization`` and ``queue_length`` (all classes).  ``solved`` marks
    the rows the solver accepted; ``refusals`` holds the solver's message
    for each refused row ("" for the others), whose figures are NaN.
    ``approximations`` holds each row's notes of what in its figures is
    approximate beyond the method, as ``Result.approximations`` (a tuple
    per row, empty for most).  ``bounds`` (None for servers and mix sweeps) holds the swept class's
    bounds at each row: ``throughput_upper``, ``throughput_lower``,
    ``response_lower``, ``response_upper``, ``optimal_population``, and
    ``bounds["class"]``.  ``arrays`` has the figures as rows x classes and
    rows x stations tables.
    """

    def __init__(self, raw, model):
        self.model = model.name
        self.parameter = raw["parameter"]
        self.classes = tuple(c.name for c in model.classes)
        self.stations = tuple(s.name for s in model.stations)
        self.values = raw["values"]
        self.refusals = tuple(raw["refusals"])
        self.approximations = tuple(tuple(notes) for notes in raw["approximations"])
        self.solved = _np.array([not r for r in self.refusals], dtype=bool)
        self.arrays = _SweepArrays(raw, self.classes, self.stations)
        self.bounds = None if raw["bounds"] is None else _MappingProxyType(dict(raw["bounds"]))
        _read_only(self.values, self.solved, *(
            a for a in (*vars(self.arrays).values(), *(self.bounds or {}).values())
            if isinstance(a, _np.ndarray)))
        by_class = lambda table: _by_name(self.classes, table.T)  # noqa: E731
        by_station = lambda table: _by_name(self.stations, table.T)  # noqa: E731
        self.throughput = by_class(self.arrays.throughput)
        self.response_time = by_class(self.arrays.response_time)
        self.jobs = by_class(self.arrays.jobs)
        self.utilization = by_station(self.arrays.utilization)
        self.queue_length = by_station(self.arrays.queue_length)

    def __len__(self):
        return len(self.values)

    def to_pandas(self, by="class"):
        """A tidy data frame, one row per value x class (``by="class"``:
        throughput, response time, jobs, the refusal) or per value x
        station (``by="station"``: utilization, queue length)."""
        import pandas as pd
        if by == "class":
            names, figures = self.classes, ("throughput", "response_time", "jobs")
        elif by == "station":
            names, figures = self.stations, ("utilization", "queue_length")
        else:
            raise ValueError(f'by= is "class" or "station", not {by!r}')
        key = by
        rows = []
        for i, value in enumerate(self.values.tolist()):
            for j, name in enumerate(names):
                row = {self.parameter: value, key: name}
                for figure in figures:
                    row[figure] = getattr(self.arrays, figure)[i, j]
                row["refusal"] = self.refusals[i]
                rows.append(row)
        return pd.DataFrame(rows, columns=[self.parameter, key, *figures, "refusal"])

    def __repr__(self):
        return (f"<vorn.Sweep '{self.model}' over {self.parameter}: {len(self)} rows, "
                f"{int((~self.solved).sum())} refused>")


class _SweepArrays:
    def __init__(self, raw, classes, stations):
        self.classes, self.stations = classes, stations
        for name in ("throughput", "response_time", "jobs", "utilization", "queue_length"):
            setattr(self, name, raw[name])


def explore(model, path):
    """Writes to ``path`` one HTML page that opens ``model`` (a Model, a dict or
    a model-file path) in a browser with no server: its tables edited in
    place, solved on every change, and a what-if chart of any parameter, as
    ``vorn explore`` writes it.  The file appears complete or not at all.  A
    build of vorn without the page (emscripten missing) raises RuntimeError."""
    loaded = _load(model)
    _vorn.write_explorer(loaded.model.to_json(loaded.method, loaded.tolerance),
                         _os.fspath(path))


def _number(value):
    return repr(float(value)) if not isinstance(value, int) else str(value)


def _station_texts(given, form):
    """``vorn size``'s STATION=... texts from a dict (or the texts themselves)."""
    if given is None:
        return []
    if isinstance(given, str):
        return [given]
    if not isinstance(given, dict):
        return [str(text) for text in given]
    return [f"{station}={form(value)}" for station, value in given.items()]


def _server_range(value):
    """(FROM, TO) or (FROM, TO, COST per server), or the text FROM..TO[:COST]."""
    if isinstance(value, str):
        return value
    if len(value) not in (2, 3):
        raise ModelError(f"servers are (from, to) or (from, to, cost), not {value!r}")
    text = f"{_number(value[0])}..{_number(value[1])}"
    return text + (f":{_number(value[2])}" if len(value) == 3 else "")


def _speed_list(value):
    """[SCALE, ...] or ([SCALE, ...], [COST, ...]), or the text."""
    if isinstance(value, str):
        return value
    if len(value) == 2 and all(isinstance(part, (list, tuple)) for part in value):
        scales, costs = value
        return ",".join(map(_number, scales)) + ":" + ",".join(map(_number, costs))
    return ",".join(map(_number, value))


def _growth_text(growth):
    """None, (FROM, TO), {"class": (FROM, TO)} or the text of ``--growth``."""
    if growth is None:
        return ""
    if isinstance(growth, str):
        return growth
    if isinstance(growth, dict):
        if len(growth) != 1:
            raise ModelError("growth= names one class: {\"class\": (from, to)}")
        (cls, (low, high)), = growth.items()
        return f"{cls}={_number(low)}..{_number(high)}"
    low, high = growth
    return f"{_number(low)}..{_number(high)}"


def _targets(targets):
    return [targets] if isinstance(targets, str) else [str(t) for t in targets]


def _size_chunk(configurations, model, question):
    """Whether each configuration meets the question's targets, where an
    executor runs it."""
    return _vorn.size_meets(model, *question, configurations)


def size(model, targets, *, servers=None, speed=None, growth=None, growth_step=None,
         method=None, tolerance=None, executor=None, chunk_size=None):
    """The least-cost configuration of ``model`` that meets every target at
    every workload point, as ``vorn size`` finds it; a dict shaped as its
    JSON report (``met``, ``best``, ``runner_up``, ``bindings``, or
    ``largest`` when nothing meets the targets).

    ``targets``: "R(users)<=2", "R<=2", "X(orders)>=40", "U(CPU)<=0.7",
    "Q(Disk)<=5", one or a list.  ``servers``: {"CPU": (1, 64)} or
    {"CPU": (1, 64, cost per server)}; ``speed``: {"Disk": [1, 0.5, 0.25]}
    or {"Disk": ([1, 0.5, 0.25], [0, 2, 5])}, demand scales with their
    costs; either also as ``vorn size``'s texts ("CPU=1..64:2").
    ``growth``: (1, 1.8) scales every population and arrival rate,
    {"orders": (1, 1.8)} one class's, by ``growth_step`` (default a tenth
    of the range); None holds the model as it is.  ``method`` and
    ``tolerance`` as for ``solve``.

    ``executor``: any ``concurrent.futures.Executor``, as for ``sweep``.  An
    exhaustive search hands it every configuration at once, in chunks of
    ``chunk_size`` (default: about 64 chunks), each solved at every
    workload point where the executor runs it; the staircase bisects one
    configuration at a time and runs here.  The answer is the one found
    without an executor.
    """
    loaded = _load(model)
    method, tolerance = loaded.settings(method, tolerance)
    question = (_targets(targets), _station_texts(servers, _server_range),
                _station_texts(speed, _speed_list), _growth_text(growth), growth_step,
                method, tolerance, loaded.jmt_rules)
    spread = None
    if executor is not None:
        def spread(configurations):
            chunks = _spread(executor, _size_chunk, _chunks(configurations, chunk_size),
                             loaded.model, question)
            return [meets for chunk in chunks for meets in chunk]
    return _json.loads(_vorn.size(loaded.model, *question, spread=spread))


def headroom(model, targets, *, cls=None, resolution=1e-6, method=None, tolerance=None):
    """The largest load of ``model`` at which every target still holds, as
    ``vorn headroom`` finds it; a dict shaped as its JSON report.

    ``cls``: the class whose population (a whole number) or arrival rate
    grows; None (or "all") scales every class together and finds the
    factor.  ``resolution``: rates and factors to this share of
    themselves.  ``targets``, ``method`` and ``tolerance`` as for ``size``.
    """
    loaded = _load(model)
    method, tolerance = loaded.settings(method, tolerance)
    text = _vorn.headroom(loaded.model, _targets(targets), None if cls == "all" else cls,
                          resolution, method, tolerance, loaded.jmt_rules)
    return _json.loads(text)


def exact_cost(model):
    """The population vectors, bytes and steps an exact solution of
    ``model``'s closed classes would take, without solving (``vectors``,
    ``bytes``, ``steps``)."""
    return _vorn.exact_cost(as_model(model))


def bounds(model):
    """Each class's ``ClassBounds`` on throughput and response time (and its
    optimal population or saturation rate), keyed by class name, without
    solving."""
    loaded = _load(model)
    return _MappingProxyType({b.name: b for b in _vorn.bounds(loaded.model, loaded.jmt_rules)})


for _type in (ClassBounds, ClassKind, Discipline, ExactCost, Model, ModelError, StationKind):
    _type.__module__ = __name__
del _type


def _imported(value):
    """Whether a name of this module holds a module or something another
    module defines (json, numpy, the extension, MappingProxyType)."""
    return isinstance(value, _ModuleType) or getattr(value, "__module__", __name__) != __name__


def __dir__():
    """The module's own names, without what it imports."""
    return sorted(name for name, value in globals().items()
                  if name.startswith("__") or not _imported(value))
