"""vorn - analytic queueing-network models solved by libvorn's engine.

A model comes from a dict in the model-file schema of the ``vorn`` command,
from a model file (JSON or ``.jmva``), from arrays (``Model.from_arrays``),
or is built in code with ``Model``.  ``solve`` returns a ``Result`` whose
figures are read-only dicts keyed by class and station names, with numpy
arrays in class x station order under ``Result.arrays``; ``sweep`` mirrors
``vorn sweep`` (a ``Sweep``; with ``x=`` and ``y=``, a ``Grid``); ``size``,
``headroom`` and ``compare`` mirror the commands (a ``Sizing``, a
``Headroom``, a ``Comparison``); ``solve_many`` solves a list of models,
and it, ``sweep`` and ``size`` take any ``concurrent.futures`` executor (a
process pool, a Dask cluster's) to spread the work; ``bounds`` gives each
class's asymptotic (and, where they apply, balanced) bounds;
``calibrate`` estimates a model's demands from monitoring data (a DataFrame
or a CSV file) and checks the model against it, as ``vorn calibrate`` does;
``explore`` the explorer page; ``Model.save`` writes a model as a model
file.  Every answer is a value: read-only, equal to another of the same
figures to the last bit, pickled and copied losslessly, and shown in a
notebook as tables and the studio's charts.  Every refusal raises
``ModelError``, a ``ValueError`` carrying the engine's message; an argument
of the wrong type or range raises ``ArgumentError``, a ``ModelError`` and a
``TypeError`` naming it.

This layer only arranges what the compiled ``_vorn`` extension returns: the
model-file reader, the translation to the engine, every solver, question
and chart are the C++ ones.
"""

import json as _json
import os as _os
import warnings as _warnings
from types import ModuleType as _ModuleType

from . import _checks
from . import _html
from . import _vorn
from ._arrays import demands as _demands
from ._arrays import from_arrays as _from_arrays
from ._arrays import to_arrays as _to_arrays
from ._arrays import visits_from_routing
from ._capacity import Comparison, Headroom, Sizing
from ._signatures import give_signatures as _give_signatures
from ._results import Arrays, ClassFigures, Result
from ._sweeps import Grid, Refusal, Sweep
from ._checks import ArgumentError
from ._values import FrozenDict
from ._vorn import (Class, ClassBounds, ClassKind, Discipline, ExactCost, Model, ModelError,
                    Station, StationKind, __version__)  # noqa: F401 (the package's version)

__all__ = [
    "ArgumentError", "Class", "ClassKind", "Discipline", "Model", "ModelError", "Station",
    "StationKind",
    "Result", "ClassFigures", "Arrays", "ClassBounds", "ExactCost", "FrozenDict",
    "Sweep", "Grid", "Refusal", "Sizing", "Headroom", "Comparison", "Explorer",
    "Calibration", "as_model", "model_from_dict", "read_model", "solve", "solve_many", "sweep",
    "bounds", "exact_cost", "recal_cost", "explore", "size", "headroom", "compare",
    "calibrate", "parameters", "visits_from_routing",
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
        """The method and tolerance asked for in place of this one's, checked
        as the command's --method and --tolerance are: a method that does
        not apply to the model, or a tolerance it does not take, refused in
        one line."""
        method, tolerance = _checks.method(method), _checks.positive(tolerance, "tolerance")
        if method is None and tolerance is None:
            return self.method, self.tolerance
        return _vorn.choose_method(self.model, self.method, self.tolerance, method or "",
                                   tolerance)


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
    raise _checks.ArgumentError(f"model= is a vorn.Model, a dict in the model-file schema or a "
                                f"model file's path, not {source!r}")


def model_from_dict(document, name="<dict>") -> Model:
    """The model described by ``document``, a dict in the model-file schema of
    the ``vorn`` command.  ``name`` stands for a file name in messages."""
    return _vorn.load_json(_dict_text(document, name), name)[0]


def read_model(path) -> Model:
    """The model in the file at ``path`` (a JSON model file or ``.jmva``)."""
    return _vorn.load_file(_os.fspath(path))[0]


def as_model(model) -> Model:
    """``model`` as a ``Model``: a Model itself, a dict or a file path."""
    return _load(model).model


# --------------------------------------------------------------------------
# Solving

def _options(max_passes, memory_budget, work_budget):
    """The engine's limits, each checked: whole numbers in the extension's range."""
    return (_checks.passes(max_passes), _checks.budget(memory_budget, "memory_budget"),
            _checks.budget(work_budget, "work_budget"))


def solve(model, method=None, tolerance=None, *, max_passes=None, memory_budget=None,
          work_budget=None) -> Result:
    """Solves ``model``: a Model, a dict in the model-file schema, or the
    path of a model file; returns its ``Result``.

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
    approximately; None takes the engine's defaults.  Raises ModelError
    for a model or method the engine refuses and for an argument of the
    wrong type or range; Ctrl-C stops the solve with KeyboardInterrupt.
    """
    loaded = _load(model)
    method, tolerance = loaded.settings(method, tolerance)
    passes, memory, work = _options(max_passes, memory_budget, work_budget)
    raw = _vorn.solve(loaded.model, method, tolerance, passes, memory, loaded.jmt_rules, work)
    return Result(raw, loaded.model)


def _solve_chunk(items, max_passes, memory_budget, work_budget):
    """Solves (model, method, tolerance, JMT's rules) items where an
    executor runs it; returns their Results, which pickle."""
    return [Result(_vorn.solve(model, method, tolerance, max_passes, memory_budget, rules,
                               work_budget=work_budget), model)
            for model, method, tolerance, rules in items]


def _chunks(items, chunk_size):
    """Consecutive slices of ``items``: of ``chunk_size``, or by default about
    64 of them, so that an executor's workers share the work evenly."""
    size = max(1, -(-len(items) // 64)) if chunk_size is None else _checks.chunk(chunk_size)
    return [items[i:i + size] for i in range(0, len(items), size)]


def _spread(executor, function, chunks, *arguments):
    """function(chunk, *arguments) for every chunk through the executor's
    submit, the results in chunk order.  Whatever stops the wait (Ctrl-C,
    a chunk's error) cancels the chunks not yet started, so that it comes
    out at once rather than after the rest of the work."""
    futures = []
    try:
        for chunk in chunks:
            futures.append(executor.submit(function, chunk, *arguments))
        return [future.result() for future in futures]
    except BaseException:
        for future in futures:
            future.cancel()
        raise


def solve_many(models, method=None, tolerance=None, *, max_passes=None, memory_budget=None,
               work_budget=None, executor=None, chunk_size=None) -> "list[Result]":
    """Solves every model of ``models`` (Models, dicts or model-file paths, as
    ``solve`` takes them) and returns their ``Result``s in the same order.

    ``executor``: any ``concurrent.futures.Executor`` (a ``ProcessPoolExecutor``,
    a ``ThreadPoolExecutor``, ``dask.distributed.Client(...).get_executor()``),
    which solves chunks of ``chunk_size`` models (default: about 64 chunks)
    where it runs them; the results are those of solving in this process, to
    the last bit.  None solves them here, one after another.  The first
    refusal raises its ModelError; Ctrl-C cancels the chunks not started.
    """
    limits = _options(max_passes, memory_budget, work_budget)
    _checks.chunk(chunk_size)
    items = []
    for model in models:
        loaded = _load(model)
        items.append((loaded.model, *loaded.settings(method, tolerance), loaded.jmt_rules))
    if executor is None:
        return _solve_chunk(items, *limits)
    chunks = _spread(executor, _solve_chunk, _chunks(items, chunk_size), *limits)
    return [result for chunk in chunks for result in chunk]


# --------------------------------------------------------------------------
# Sweeps and grids

def _sweep_shard(part, model, what_if, values, parts, run):
    """Part ``part`` of ``parts`` of the sweep, the studio's part text, where
    an executor runs it."""
    return _vorn.sweep_shard(model, what_if, values, part, parts, run)


def _grid_shard(part, model, x, y, parts, run):
    """Part ``part`` of ``parts`` of the grid, where an executor runs it."""
    return _vorn.grid_shard(model, x, y, part, parts, run)


def _part_count(count, chunk_size):
    """How many parts an executor's workers share: of ``chunk_size`` points,
    or by default about 64."""
    if chunk_size is None:
        return min(64, count)
    return -(-count // _checks.chunk(chunk_size))


def _either(value, name, old_value, old_name):
    """A keyword given under its name or under the model file's word for it."""
    if value is not None and old_value is not None:
        raise ModelError(f"give {name}= or {old_name}=, not both")
    return old_value if value is None else value


def _axis_text(axis, name):
    """A grid axis: the grid's WHAT=VALUES text, or (WHAT, values)."""
    if isinstance(axis, str):
        return axis
    if isinstance(axis, (tuple, list)) and len(axis) == 2 and isinstance(axis[0], str):
        values = _checks.reals(axis[1], name)
        return f"{axis[0]}=" + ",".join(repr(v) for v in values)
    raise ModelError(f"{name}= is an axis as WHAT=VALUES (\"users=1..50\", "
                     f"\"servers:CPU=1,2,4\") or (WHAT, values), not {axis!r}")


def _run(loaded, method, tolerance, max_passes, memory_budget, work_budget, jobs,
         keep_results):
    """The settings every point of a sweep or grid is solved with."""
    method, tolerance = loaded.settings(method, tolerance)
    passes, memory, work = _options(max_passes, memory_budget, work_budget)
    return {"method": method, "tolerance": tolerance, "max_passes": passes,
            "memory_budget": memory, "work_budget": work,
            "idle_classes_absent": loaded.jmt_rules, "jobs": jobs,
            "keep_results": _checks.flag(keep_results, "keep_results")}


def _parameter_word(parameter):
    """A parameter as the what-if table names it: its word or its column name."""
    return None if parameter is None else _checks.text(
        parameter, "parameter", "a parameter's word").replace("_", " ")


def sweep(model, cls=None, *, station=None, demand=False, servers=None, mix=None, total=None,
          from_=None, to=None, step=None, values=None, jobs=0, method=None, tolerance=None,
          max_passes=None, memory_budget=None, work_budget=None, stream=None, node=None,
          executor=None, chunk_size=None, think=None, parameter=None, second=None,
          all_classes=False, x=None, y=None, keep_results=True):
    """Solves ``model`` afresh at every value of one parameter and returns
    a ``Sweep``; the parameters are those of ``vorn sweep``.  With ``x``
    and ``y`` instead, solves it at every pair of values of two and returns
    a ``Grid``.

    What varies (exactly one of):
      ``cls=C``                a closed class's population or an open
                               class's arrival rate;
      ``cls=C, station=K``     the class's service time per visit at the
                               station (``demand=True``: its demand there);
      ``servers=K``            the station's number of servers;
      ``mix="C1,C2"`` (or a pair), ``total=T``: the share beta of T jobs in
                               C1, the rest in C2, beta from 0 to 1;
      ``think=C``              a closed class's think time;
      ``all_classes=True``     every closed class's population times the
                               value (a factor, as JMT's what-if writes it);
      ``parameter=WORD``       any parameter of the what-if table
                               (``vorn.parameters()`` lists them; its word
                               or its column name) with the names it takes:
                               ``cls=``, ``station=``, and for a mix
                               ``second=`` and ``total=``.
    ``stream=`` and ``node=`` are the model file's words for ``cls=`` and
    ``station=``, and ``vorn sweep``'s (``--stream``, ``--node``).
    The values run ``from_`` ... ``to`` by ``step`` (``--from``, ``--to``,
    ``--step``, with their defaults), or are given as ``values``.  A point
    the solver refuses (a saturated station) is a row with NaN figures and
    the solver's message in ``refusals``; the sweep goes on.  ``jobs``:
    threads, 0 for one per core.  ``method``, ``tolerance`` and the
    budgets as for ``solve``; Ctrl-C stops the sweep with
    KeyboardInterrupt.  A .jmva file's own what-if analysis runs when the
    call names nothing to sweep.  ``keep_results``: each row keeps its
    whole Result (per class and station figures, ``Sweep.result(i)``);
    False keeps only the per class and per station figures, for a sweep of
    a model too large to hold them all.

    ``x``, ``y``: a grid's axes, each as the command's ``--x``/``--y``
    take them ("users=1..50:5", "servers:CPU=1..4", "service:CPU:users=
    0.1,0.2", "demand:N:S=...", "mix:S1,S2:T=...", "think:S=...") or as
    (WHAT, values): ``x=("users", range(1, 51))``.

    ``executor``: any ``concurrent.futures.Executor`` (a process pool, a
    thread pool, ``dask.distributed.Client(...).get_executor()``) solves the
    sweep or grid in parts of about ``chunk_size`` points each (default:
    about 64 parts), as ``vorn sweep --shard`` cuts it (each part every
    N-th point, so that the costly points are shared out), each on
    ``jobs`` threads (default with an executor: one), and joins them as
    ``vorn merge`` does; the rows are those of the run here, in order, to
    the last bit.  Ctrl-C cancels the parts not started.
    """
    cls = _either(_checks.text(cls, "cls"), "cls", _checks.text(stream, "stream"), "stream")
    station = _either(_checks.text(station, "station"), "station",
                      _checks.text(node, "node"), "node")
    jobs = _checks.threads(jobs)
    _checks.chunk(chunk_size)
    loaded = _load(model)
    threads = jobs if jobs or executor is None else 1
    run = _run(loaded, method, tolerance, max_passes, memory_budget, work_budget, threads,
               keep_results)
    if x is not None or y is not None:
        one = {"cls": cls, "station": station, "servers": servers, "mix": mix, "total": total,
               "think": think, "parameter": parameter, "second": second, "from_": from_,
               "to": to, "step": step, "values": values}
        given = [f"{k}=" for k, v in one.items() if v is not None]
        given += [f"{k}=True" for k, v in (("demand", demand), ("all_classes", all_classes)) if v]
        if given:
            raise ModelError(f"x= and y= make a grid, each axis saying what varies and its "
                             f"values: give no {', '.join(given)} with them")
        return _grid(loaded, x, y, run, executor, chunk_size)
    if _checks.flag(all_classes, "all_classes"):
        if parameter is not None:
            raise ModelError("give all_classes=True or parameter=, not both")
        parameter = "population factor"
    path = _os.fspath(model) if isinstance(model, (str, _os.PathLike)) else None
    if mix is not None and not isinstance(mix, str):
        mix = [str(name) for name in mix]
    what_if, values = _vorn.plan_sweep(
        loaded.model, parameter=_parameter_word(parameter) or "", cls=cls or "",
        station=station or "", second=_checks.text(second, "second") or "",
        demand=_checks.flag(demand, "demand"), servers=_checks.text(servers, "servers") or "",
        mix=mix if mix else None, total=_checks.real(total, "total"), think=_checks.text(
            think, "think") or "", from_=_checks.real(from_, "from_"), to=_checks.real(to, "to"),
        step=_checks.real(step, "step"), values=_checks.reals(values, "values"), path=path)
    values = [float(v) for v in values]
    if executor is None or not values:
        return Sweep(_vorn.run_sweep(loaded.model, what_if, values, run))
    parts = _part_count(len(values), chunk_size)
    return Sweep(_vorn.merge_parts(_spread(executor, _sweep_shard, range(1, parts + 1),
                                           loaded.model, what_if, values, parts, run)))


def _grid(loaded, x, y, run, executor, chunk_size):
    if x is None or y is None:
        raise ModelError("a grid takes both x= and y=")
    x, y = _axis_text(x, "x"), _axis_text(y, "y")
    points = _vorn.grid_points(loaded.model, x, y)
    if executor is None:
        return Grid(_vorn.run_grid(loaded.model, x, y, run))
    parts = _part_count(points, chunk_size)
    return Grid(_vorn.merge_parts(_spread(executor, _grid_shard, range(1, parts + 1),
                                          loaded.model, x, y, parts, run)))


def parameters() -> "list[FrozenDict]":
    """The what-if table's parameters: each one's word, its column name and
    the names it takes (class, station, second class)."""
    return [FrozenDict({**row, "name": row["word"].replace(" ", "_")})
            for row in _vorn.parameters()]


# --------------------------------------------------------------------------
# The explorer page

class Explorer:
    """The explorer page of a model: a notebook shows it inline (the whole
    page in the output, so that a saved notebook keeps it), ``html`` is
    the page's text, and ``save(path)`` writes it as ``vorn explore``
    does."""

    def __init__(self, html, name):
        self.html, self.name = html, name

    def save(self, path):
        """Writes the page to ``path``; the file appears complete or not at all."""
        _vorn.write_text_atomically(_os.fspath(path), self.html)

    def _repr_html_(self):
        return (f'<iframe title="{_html.escape(self.name)}" srcdoc="{_html.escape(self.html)}" '
                'style="width:100%;height:720px;border:1px solid #ccc"></iframe>')

    def __repr__(self):
        return f"<vorn.Explorer {_html.short(self.name)!r}: {len(self.html)} characters>"


def explore(model, path=None, *, method=None, tolerance=None) -> "Explorer":
    """The one HTML page that opens ``model`` (a Model, a dict or a
    model-file path) in a browser with no server, as ``vorn explore``
    writes it: its tables edited in place, solved on every change, and a
    what-if chart of any parameter.  Returns an ``Explorer``, which a
    notebook shows inline; with ``path``, also writes the page there (the
    file appears complete or not at all).  ``method`` and ``tolerance``
    as for ``solve``.  A build of vorn without the page (emscripten
    missing) raises RuntimeError."""
    loaded = _load(model)
    method, tolerance = loaded.settings(method, tolerance)
    page = Explorer(_vorn.explorer_page(loaded.model.to_json(method, tolerance),
                                        loaded.jmt_rules), loaded.model.name)
    if path is not None:
        page.save(path)
    return page


# --------------------------------------------------------------------------
# Capacity

def _named_entries(given, name):
    """(station, value) pairs of ``servers=`` or ``speed=``: a dict, a list of
    ``vorn size``'s texts, or one such text (a text's station is its own)."""
    if given is None:
        return []
    if isinstance(given, str):
        return [(None, given)]
    if isinstance(given, dict):
        return list(given.items())
    if isinstance(given, (list, tuple)) and all(isinstance(t, str) for t in given):
        return [(None, text) for text in given]
    raise ModelError(f"{name}= is a dict of stations or texts as vorn size takes them, "
                     f"not {given!r}")


def _servers_request(servers, request):
    """``servers=``: {"CPU": (1, 64)}, {"CPU": (1, 64, cost)}, or texts."""
    for station, value in _named_entries(servers, "servers"):
        if isinstance(value, str):
            request["servers_texts"].append(value if station is None else f"{station}={value}")
            continue
        if not isinstance(value, (list, tuple)) or len(value) not in (2, 3):
            raise ModelError(f"servers=: station {_vorn.quoted_name(station)} takes (from, to), "
                             f"(from, to, cost per server) or a text \"1..64:2\", "
                             f"not {value!r}")
        low, high = (_checks.whole(v, "servers", 1, 2**31 - 1) for v in value[:2])
        cost = _checks.real(value[2], "servers") if len(value) == 3 else 1.0
        request["servers"].append((str(station), float(low), float(high), cost))


def _speeds_request(speed, request):
    """``speed=``: {"Disk": [1, 0.5]}, {"Disk": ([1, 0.5], [0, 3])}, or texts."""
    for station, value in _named_entries(speed, "speed"):
        if isinstance(value, str):
            request["speed_texts"].append(value if station is None else f"{station}={value}")
        elif isinstance(value, (list, tuple)) and len(value) == 2 and \
                all(isinstance(part, (list, tuple)) for part in value):
            request["speeds"].append((str(station), _checks.reals(value[0], "speed"),
                                      _checks.reals(value[1], "speed")))
        else:
            request["speeds"].append((str(station), _checks.reals(value, "speed"), []))


def _growth_request(growth, growth_step, request):
    """``growth=``: None, (FROM, TO), {"class": (FROM, TO)} or the text of
    ``--growth``."""
    step = _checks.positive(growth_step, "growth_step")
    if growth is None or isinstance(growth, str):
        request["growth_text"], request["growth_step"] = growth or "", step
        return
    cls = ""
    if isinstance(growth, dict):
        if len(growth) != 1:
            raise ModelError("growth= names one class: {\"class\": (from, to)}")
        (cls, growth), = growth.items()
    if not isinstance(growth, (list, tuple)) or len(growth) != 2:
        raise ModelError(f"growth= is (from, to), {{\"class\": (from, to)}} or a text "
                         f"\"1..1.8\", not {growth!r}")
    low, high = (_checks.real(v, "growth") for v in growth)
    request["growth"] = (str(cls), low, high, step)


def _size_request(targets, servers, speed, growth, growth_step):
    request = {"targets": _targets(targets), "servers": [], "servers_texts": [], "speeds": [],
               "speed_texts": [], "growth": None, "growth_text": "", "growth_step": None}
    _servers_request(servers, request)
    _speeds_request(speed, request)
    _growth_request(growth, growth_step, request)
    return request


def _targets(targets):
    if isinstance(targets, str):
        return [targets]
    if isinstance(targets, (list, tuple)) and targets and all(isinstance(t, str) for t in targets):
        return list(targets)
    raise ModelError(f"targets= is a target (\"R(users)<=2\") or a list of them, "
                     f"not {targets!r}")


def _size_chunk(configurations, model, request, settings):
    """Whether each configuration meets the question's targets, where an
    executor runs it."""
    return _vorn.size_meets(model, request, *settings, configurations)


def size(model, targets, *, servers=None, speed=None, growth=None, growth_step=None,
         method=None, tolerance=None, executor=None, chunk_size=None) -> Sizing:
    """The least-cost configuration of ``model`` that meets every target at
    every workload point, as ``vorn size`` finds it: a ``Sizing`` (``met``,
    ``best``, ``runner_up``, ``bindings``, or ``largest`` when nothing
    meets the targets; readable as the JSON report's dict).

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
    settings = (method, tolerance, loaded.jmt_rules)
    request = _size_request(targets, servers, speed, growth, growth_step)
    if chunk_size is not None:
        _checks.chunk(chunk_size)
    spread = None
    if executor is not None:
        def spread(configurations):
            chunks = _spread(executor, _size_chunk, _chunks(configurations, chunk_size),
                             loaded.model, request, settings)
            return [meets for chunk in chunks for meets in chunk]
    return Sizing(*_vorn.size(loaded.model, request, method, tolerance, loaded.jmt_rules,
                              spread=spread))


_DEFAULTS = _vorn.defaults()


def headroom(model, targets, *, cls=None, resolution=_DEFAULTS["resolution"], method=None,
             tolerance=None) -> Headroom:
    """The largest load of ``model`` at which every target still holds, as
    ``vorn headroom`` finds it: a ``Headroom`` (readable as the JSON
    report's dict).

    ``cls``: the class whose population (a whole number) or arrival rate
    grows; None (or "all") scales every class together and finds the
    factor.  ``resolution``: rates and factors to this share of
    themselves.  ``targets``, ``method`` and ``tolerance`` as for ``size``.
    """
    loaded = _load(model)
    method, tolerance = loaded.settings(method, tolerance)
    cls = _checks.text(cls, "cls")
    text = _vorn.headroom(loaded.model, _targets(targets), None if cls == "all" else cls,
                          _checks.positive(resolution, "resolution"), method, tolerance,
                          loaded.jmt_rules)
    return Headroom(*text)


def compare(model, methods=None, *, tolerance=None, max_passes=None, memory_budget=None,
            work_budget=None) -> Comparison:
    """Solves ``model`` by each of ``methods`` (names, any case; None: every
    method that applies to it) and sets their figures side by side, as
    ``vorn compare`` does: a ``Comparison`` with each method's Result (or
    why it gave none), passes and time, and every figure's relative
    difference to the exact method's where one solved.  ``tolerance``:
    the approximate methods', in place of the model file's; the budgets as
    for ``solve``."""
    loaded = _load(model)
    if methods is None:
        methods = []
    elif isinstance(methods, str):
        methods = [methods]
    elif not isinstance(methods, (list, tuple)) or not all(isinstance(m, str) for m in methods):
        raise ModelError(f"methods= is a method's name or a list of them, not {methods!r}")
    passes, memory, work = _options(max_passes, memory_budget, work_budget)
    report, text, raws = _vorn.compare(
        loaded.model, [str(m) for m in methods], _checks.positive(tolerance, "tolerance"),
        loaded.method, loaded.tolerance, passes, memory, work, loaded.jmt_rules)
    return Comparison(report, text, raws, loaded.model)


def exact_cost(model) -> ExactCost:
    """The population vectors, bytes and steps an exact solution of
    ``model``'s closed classes would take, without solving (``vectors``,
    ``bytes``, ``steps``)."""
    return _vorn.exact_cost(as_model(model))


def recal_cost(model) -> ExactCost:
    """The same for RECAL, whose ``vectors`` are the normalizing constants it
    holds at once (vectors of extra jobs at the stations where jobs
    queue): its cost grows with the total population and those stations,
    not with the product of the classes' populations."""
    return _vorn.recal_cost(as_model(model))


def bounds(model) -> "FrozenDict":
    """Each class's ``ClassBounds`` on throughput and response time (and its
    optimal population or saturation rate), keyed by class name, without
    solving."""
    loaded = _load(model)
    return FrozenDict({b.name: b for b in _vorn.bounds(loaded.model, loaded.jmt_rules)})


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
        self.demands = FrozenDict({
            s["name"]: FrozenDict({d["class"]: d["demand"] for d in s["demands"]})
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


def calibrate(data, *, stations=None, classes=None, background=False,
              resamples=_DEFAULTS["resamples"], seed=_DEFAULTS["seed"],
              confidence=_DEFAULTS["confidence"], validate=True,
              threshold=_DEFAULTS["threshold"], jobs=None, name=None):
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


# Models from and to arrays, as methods of Model.
# (The extension's stub declares them.)
Model.from_arrays = staticmethod(_from_arrays)  # type: ignore[assignment]
Model.to_arrays = _to_arrays  # type: ignore[assignment]
Model.demands = property(  # type: ignore[assignment]
    _demands, doc="The classes x stations demand matrix (visits x service time, 0 where unset).")
Model._repr_html_ = _html.model_html  # type: ignore[attr-defined]

for _type in (Class, ClassBounds, ClassKind, Discipline, ExactCost, Model, ModelError, Station,
              StationKind):
    _type.__module__ = __name__
for _type in (Model, Station, Class, ClassBounds, ExactCost):
    _give_signatures(_type)
del _type


_OWN = tuple(f"{__name__}.{part}" for part in (
    "_arrays", "_capacity", "_checks", "_results", "_signatures", "_sweeps", "_values"))


def _imported(value):
    """Whether a name of this module holds a module or something another
    module defines (json, numpy, the extension, MappingProxyType)."""
    if isinstance(value, _ModuleType):
        return True
    return getattr(value, "__module__", __name__) not in (__name__, *_OWN)


def __dir__():
    """The module's own names, without what it imports."""
    return sorted(name for name, value in globals().items()
                  if name.startswith("__") or not _imported(value))
