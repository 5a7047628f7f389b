"""vorn - analytic queueing-network models solved by libvorn's engine.

A model comes from a dict in the model-file schema of the ``vorn`` command,
from a model file (JSON or ``.jmva``), or is built in code with ``Model``.
``solve`` returns a ``Result`` whose figures are dicts keyed by class and
station names, with numpy arrays in class x station order under
``Result.arrays``; ``sweep`` mirrors ``vorn sweep``; ``solve_many`` solves a
list of models, and it, ``sweep`` and ``size`` take any ``concurrent.futures``
executor (a process pool, a Dask cluster's) to spread the work; ``bounds`` gives each
class's asymptotic (and, where they apply, balanced) bounds;
``calibrate`` estimates a model's demands from monitoring data (a DataFrame
or a CSV file) and checks the model against it, as ``vorn calibrate`` does;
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
    "bounds", "exact_cost", "recal_cost", "explore", "size", "headroom", "calibrate", "Calibration",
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


_figure = _vorn._figure  # the binding's rule, which ClassBounds' repr shows too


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

    ``method``: "AUTO", "EXACT", "RECAL" (the exact figures for many
    classes at few stations), "APPROX" (Bard-Schweitzer), "LINEARIZER",
    for priority stations "SCA" (shadow servers), "CL" (Chandy and
    Lakshmi) or "PRIO-ARRIVAL", or "MARKOV" (the exact solution of the
    model's Markov chain, any station kind); None takes the one the model file names (AUTO when it
    names none, and for a Model).  ``tolerance``: the approximate methods'
    largest relative change between passes; None takes the model file's,
    else the engine's default.  ``max_passes``: the approximate methods'
    cap.  ``memory_budget`` (bytes, 1 GiB) and ``work_budget`` (steps of
    the recursion, 10**11, about a minute; see ``exact_cost`` and
    ``recal_cost``): what an exact solution may take, beyond which EXACT,
    RECAL and CL refuse (MARKOV over the memory budget) and AUTO solves
    approximately; None takes the engine's defaults.  Raises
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
    """The sweep's rows at ``values``, here."""
    return _vorn.run_sweep(model, what_if, values, *settings)


def _sweep_shard(part, model, what_if, values, parts, settings):
    """Part ``part`` of ``parts`` of the sweep, the studio's part text, where
    an executor runs it."""
    return _vorn.sweep_shard(model, what_if, values, part, parts, *settings)


def _part_count(values, chunk_size):
    """How many parts an executor's workers share: of ``chunk_size`` values,
    or by default about 64."""
    if chunk_size is None:
        return min(64, len(values))
    if int(chunk_size) < 1:
        raise ModelError(f"chunk_size= is a whole number of at least 1, not {chunk_size!r}")
    return -(-len(values) // int(chunk_size))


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
    thread pool, ``dask.distributed.Client(...).get_executor()``) solves the
    sweep in parts of about ``chunk_size`` values each (default: about 64
    parts), as ``vorn sweep --shard`` cuts it (each part every N-th value,
    so that the costly values are shared out), each on ``jobs`` threads
    (default with an executor: one), and joins them as ``vorn merge`` does;
    the rows are those of the sweep run here, in order, to the last bit.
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
        parts = _part_count(values, chunk_size)
        raw = _vorn.merge_sweep_parts(_spread(executor, _sweep_shard, range(1, parts + 1),
                                              loaded.model, what_if, values, parts, settings))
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


def _named_entries(given):
    """(station, value) pairs of ``servers=`` or ``speed=``: a dict, a list of
    ``vorn size``'s texts, or one such text (a text's station is its own)."""
    if given is None:
        return []
    if isinstance(given, str):
        return [(None, given)]
    if isinstance(given, dict):
        return list(given.items())
    return [(None, text) for text in given]


def _servers_request(servers, request):
    """``servers=``: {"CPU": (1, 64)}, {"CPU": (1, 64, cost)}, or texts."""
    for station, value in _named_entries(servers):
        if isinstance(value, str):
            request["servers_texts"].append(value if station is None else f"{station}={value}")
        elif len(value) in (2, 3):
            request["servers"].append((station, value[0], value[1],
                                       value[2] if len(value) == 3 else 1.0))
        else:
            raise ModelError(f"servers are (from, to) or (from, to, cost), not {value!r}")


def _speeds_request(speed, request):
    """``speed=``: {"Disk": [1, 0.5]}, {"Disk": ([1, 0.5], [0, 3])}, or texts."""
    for station, value in _named_entries(speed):
        if isinstance(value, str):
            request["speed_texts"].append(value if station is None else f"{station}={value}")
        elif len(value) == 2 and all(isinstance(part, (list, tuple)) for part in value):
            request["speeds"].append((station, list(value[0]), list(value[1])))
        else:
            request["speeds"].append((station, list(value), []))


def _growth_request(growth, growth_step, request):
    """``growth=``: None, (FROM, TO), {"class": (FROM, TO)} or the text of
    ``--growth``."""
    if growth is None or isinstance(growth, str):
        request["growth_text"], request["growth_step"] = growth or "", growth_step
        return
    cls = ""
    if isinstance(growth, dict):
        if len(growth) != 1:
            raise ModelError("growth= names one class: {\"class\": (from, to)}")
        (cls, growth), = growth.items()
    low, high = growth
    request["growth"] = (cls, low, high, growth_step)


def _size_request(targets, servers, speed, growth, growth_step):
    request = {"targets": _targets(targets), "servers": [], "servers_texts": [], "speeds": [],
               "speed_texts": [], "growth": None, "growth_text": "", "growth_step": None}
    _servers_request(servers, request)
    _speeds_request(speed, request)
    _growth_request(growth, growth_step, request)
    return request


def _targets(targets):
    return [targets] if isinstance(targets, str) else [str(t) for t in targets]


def _size_chunk(configurations, model, request, settings):
    """Whether each configuration meets the question's targets, where an
    executor runs it."""
    return _vorn.size_meets(model, request, *settings, configurations)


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
    settings = (*loaded.settings(method, tolerance), loaded.jmt_rules)
    request = _size_request(targets, servers, speed, growth, growth_step)
    spread = None
    if executor is not None:
        def spread(configurations):
            chunks = _spread(executor, _size_chunk, _chunks(configurations, chunk_size),
                             loaded.model, request, settings)
            return [meets for chunk in chunks for meets in chunk]
    return _json.loads(_vorn.size(loaded.model, request, *settings, spread=spread))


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


def recal_cost(model):
    """The same for RECAL, whose ``vectors`` are the normalizing constants it
    holds at once (vectors of extra jobs at the stations where jobs
    queue): its cost grows with the total population and those stations,
    not with the product of the classes' populations."""
    return _vorn.recal_cost(as_model(model))


def bounds(model):
    """Each class's ``ClassBounds`` on throughput and response time (and its
    optimal population or saturation rate), keyed by class name, without
    solving."""
    loaded = _load(model)
    return _MappingProxyType({b.name: b for b in _vorn.bounds(loaded.model, loaded.jmt_rules)})


# --------------------------------------------------------------------------
# Calibration

class Calibration:
    """Service demands calibrated from measurements by ``calibrate``, as
    ``vorn calibrate`` finds them.

    ``model``: the calibrated ``Model``, ready for ``solve``, ``sweep``,
    ``size`` (``save`` writes it as JSON or ``.jmva``).  ``report``: the
    JSON report as a dict (``classes``, ``stations`` with each demand's
    ``standard_error``, ``lower`` and ``upper``, ``warnings``, and
    ``validation`` with every interval's measured and predicted figures).
    ``demands``: {station: {class: demand}}.  ``text(format)`` gives the
    report as the command writes it ("text", "csv", "json"), ``svg()`` the
    validation chart.
    """

    def __init__(self, answer):
        self._answer = answer
        self.report = _json.loads(answer.report("json"))
        self.model = model_from_dict(_json.loads(answer.model_json()), "<calibrated>")
        self.warnings = tuple(self.report["warnings"])
        self.validation = self.report.get("validation")
        self.demands = _MappingProxyType({
            s["name"]: _MappingProxyType({d["class"]: d["demand"] for d in s["demands"]})
            for s in self.report["stations"]})

    def text(self, format="text"):
        """The report as ``vorn calibrate --format FORMAT`` writes it."""
        return self._answer.report(format)

    def svg(self):
        """The validation chart (SVG text), or None when not validated."""
        return self._answer.svg()

    def save(self, path):
        """Writes the model: .jmva for a path ending in .jmva, else JSON."""
        self.model.save(path)

    def to_pandas(self):
        """One row per station x class: demand, standard error, interval."""
        import pandas as pd
        rows = [{"station": s["name"], "class": d["class"], "demand": d["demand"],
                 "standard_error": d["standard_error"], "lower": d["lower"], "upper": d["upper"]}
                for s in self.report["stations"] for d in s["demands"]]
        return pd.DataFrame(rows)

    def __repr__(self):
        return (f"<vorn.Calibration of {self.report['intervals']} intervals by "
                f"{self.report['method']}: {len(self.report['classes'])} classes, "
                f"{len(self.report['stations'])} stations>")


def _measurement_text(data):
    """CSV text, the name messages give it, the row number of its first
    interval and the model's default name."""
    if hasattr(data, "to_csv"):
        if "interval" not in data.columns and not _default_index(data.index):
            data = data.rename_axis("interval").reset_index()
        return data.to_csv(index=False), "DataFrame", 0, "calibrated"
    if isinstance(data, (str, _os.PathLike)):
        path = _os.fspath(data)
        try:
            with open(path, "rb") as f:
                return f.read(), path, 2, ""
        except OSError as error:
            raise ModelError(f"{path}: cannot read: {error.strerror}") from None
    raise TypeError(f"expected a pandas DataFrame or a CSV path, not {type(data).__name__}")


def _default_index(index):
    """Whether a data frame's index is only its row positions."""
    return (type(index).__name__ == "RangeIndex" and index.start == 0 and index.step == 1
            and index.name is None)


def calibrate(data, *, stations=None, classes=None, background=False, resamples=200, seed=1,
              confidence=0.95, validate=True, threshold=0.1, jobs=None, name=None):
    """Service demands estimated from monitoring data, as ``vorn calibrate``
    estimates them, and the model checked against every interval.

    ``data``: a pandas DataFrame, one row per interval, or the path of a
    CSV file, with the columns of docs/calibration.md: ``X(CLASS)``
    throughputs, ``U(STATION)`` (per server) or ``busy(STATION)``
    utilizations, ``servers(STATION)``, and where measured ``R(CLASS)``,
    ``N(CLASS)`` (a closed class) or ``rate(CLASS)``; a DataFrame's index,
    unless it is only row positions, labels the intervals.  Messages number
    a DataFrame's rows from 0, a file's records from 1 with the header.
    ``stations``, ``classes``: the names to calibrate (default all).
    ``background``: a term per station that no class explains.
    ``resamples``, ``seed``, ``confidence``: the intervals' resampling.
    ``validate``: solve the model at each interval's load; ``threshold``:
    the relative error past which an interval is named.  ``jobs``: threads.
    Returns a ``Calibration``; each warning is also issued as a Python
    warning.  Refused data raise ``ModelError`` naming the row and column.
    """
    text, source, first_row, default_name = _measurement_text(data)
    answer = _vorn.calibrate(text, source, first_row, list(stations or []), list(classes or []),
                             bool(background), int(resamples), int(seed), float(confidence),
                             bool(validate), float(threshold), int(jobs or 0),
                             name if name is not None else default_name)
    result = Calibration(answer)
    for warning in result.warnings:
        _warnings.warn(f"{source}: {warning}", stacklevel=2)
    return result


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
