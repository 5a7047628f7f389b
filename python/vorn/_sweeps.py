"""The rows of a sweep or the points of a grid, arranged by name, with the
studio's charts."""

import collections as _collections
from typing import Any, Optional, Tuple

import numpy as _np

from . import _html
from ._results import Result, notes_of
from ._values import FrozenDict, Value, read_only
from ._vorn import ModelError

_TABLES = ("utilization", "queue_length", "residence_time", "throughput")

Refusal = _collections.namedtuple("Refusal", "index value message")
Refusal.__doc__ = "A row the solver refused: its index, its value and the solver's message."


def column(word):
    """A parameter's word as a column name: "service time" -> "service_time"."""
    return word.replace(" ", "_")


def _axis(raw_axis):
    axis = dict(raw_axis)
    axis["name"] = column(axis["value"])
    axis["values"] = read_only(_np.array(axis["values"], dtype=float))
    return FrozenDict(axis)


def _method_runs(methods, values):
    """(method, first value, last value) of each run of rows solved by one
    method, refused rows aside."""
    runs = []
    for method, value in zip(methods, values):
        if method is None:
            continue
        if runs and runs[-1][0] == method:
            runs[-1][2] = value
        else:
            runs.append([method, value, value])
    return [tuple(run) for run in runs]


class _Rows(Value):
    """What a sweep and a grid share: rows of figures in order, how each
    was solved, and the kept Results."""

    model: Any  # a vorn.Model
    method: str
    classes: Tuple[str, ...]
    stations: Tuple[str, ...]
    methods: Tuple[Optional[str], ...]
    passes: Any
    outer_iterations: Any
    tolerance_reached: Any
    approximations: Tuple[Tuple[str, ...], ...]
    solved: Any
    tables: Optional[FrozenDict]
    refusals: Tuple[Refusal, ...]
    throughput: FrozenDict
    response_time: FrozenDict
    jobs: FrozenDict
    utilization: FrozenDict
    queue_length: FrozenDict

    def _arrange(self, raw, arrays):
        model = raw.model
        classes = tuple(c.name for c in model.classes)
        stations = tuple(s.name for s in model.stations)
        refusal_texts = arrays["refusals"]
        tables = arrays["tables"]
        figures = {name: read_only(arrays[name]) for name in (
            "throughput", "response_time", "jobs", "utilization", "queue_length")}
        self._set(_raw=raw, model=model, method=arrays["method"], classes=classes,
                  stations=stations,
                  methods=tuple(arrays["methods"]),
                  passes=read_only(arrays["passes"]),
                  outer_iterations=read_only(arrays["outer_iterations"]),
                  tolerance_reached=read_only(arrays["tolerance_reached"]),
                  approximations=tuple(tuple(notes) for notes in arrays["approximations"]),
                  solved=read_only(_np.array([not r for r in refusal_texts], dtype=bool)),
                  _refusal_texts=tuple(refusal_texts),
                  _figures=figures,
                  tables=None if tables is None else FrozenDict(
                      {name: read_only(tables[name]) for name in _TABLES}))
        return classes, stations, figures

    def _state(self):
        return (self._raw,)

    def _identity(self):
        return self._raw.__getstate__()

    def _result_at(self, i):
        kept = self._raw.result(i)
        if kept is not None:
            return Result(*kept)
        if self._refusal_texts[i]:
            return None
        raise ModelError("the rows were solved without keeping their results "
                         "(keep_results=False)")

    def __len__(self):
        return len(self._refusal_texts)

    def report(self, format="text"):
        """The report the vorn command writes: "text", "csv" or "json"."""
        return self._raw.report(format)


class Sweep(_Rows):
    """The rows of a sweep, in value order.

    ``parameter``: what varied, as a column name ("population",
    "arrival_rate", "service_time", "demand", "servers", "beta" (of a mix),
    "think_time", "population_factor", ...); ``axis`` says of what
    (``axis["class"]``, ``axis["station"]``, ``axis["subject"]``);
    ``values`` holds its values.  Per class (keyed by name, one array entry
    per row): ``throughput``, ``response_time``, ``jobs``; per station:
    ``utilization`` and ``queue_length`` (all classes).  Per class and
    station: ``per_class[cls].utilization[station]`` (and ``queue_length``,
    ``residence_time``, ``station_throughput``), one entry per row, and
    ``tables`` (rows x classes x stations arrays), when the sweep kept its
    results (the default); ``result(i)`` is row i as a ``Result``.

    ``method`` is the method asked for; ``methods`` the one that solved
    each row (AUTO may change method where the exact solution passes its
    budget; None for a refused row), with ``passes``,
    ``outer_iterations`` and ``tolerance_reached`` per row.  ``solved``
    marks the rows the solver accepted; ``refusals`` holds only the rows
    refused, as ``Refusal(index, value, message)``, whose figures are NaN.
    ``approximations`` holds each row's notes of what in its figures is
    approximate beyond the method (a tuple per row, empty for most);
    ``notes`` says in lines a person reads how the rows were solved.
    ``bounds`` (None for servers and mix sweeps) holds the swept class's
    bounds at each row: ``throughput_upper``, ``throughput_lower``,
    ``response_lower``, ``response_upper``, ``optimal_population``, and
    ``bounds["class"]``.  ``arrays`` has the figures as rows x classes and
    rows x stations tables.

    A Sweep cannot be changed; it compares equal to another of the same
    rows to the last bit, and pickles and copies losslessly.
    """

    axis: FrozenDict
    parameter: str
    values: Any
    bounds: Optional[FrozenDict]
    arrays: Any
    per_class: Optional[FrozenDict]

    def __init__(self, raw):
        arrays = raw.arrays()
        classes, stations, figures = self._arrange(raw, arrays)
        axis = _axis(arrays["axis"])
        values = read_only(_np.array(arrays["values"], dtype=float))
        bounds = arrays["bounds"]
        if bounds is not None:
            bounds = FrozenDict({key: value if key == "class" else read_only(value)
                                 for key, value in bounds.items()})
        by_class = lambda table: FrozenDict(zip(classes, table.T))  # noqa: E731
        by_station = lambda table: FrozenDict(zip(stations, table.T))  # noqa: E731
        self._set(axis=axis, parameter=axis["name"], values=values, bounds=bounds,
                  refusals=tuple(Refusal(i, float(values[i]), text)
                                 for i, text in enumerate(self._refusal_texts) if text),
                  arrays=_SweepArrays(classes, stations, figures),
                  throughput=by_class(figures["throughput"]),
                  response_time=by_class(figures["response_time"]),
                  jobs=by_class(figures["jobs"]),
                  utilization=by_station(figures["utilization"]),
                  queue_length=by_station(figures["queue_length"]),
                  per_class=None if self.tables is None else FrozenDict(
                      {c: _SweepClass(c, stations, {name: self.tables[name][:, i, :]
                                                    for name in _TABLES})
                       for i, c in enumerate(classes)}))

    def result(self, i):
        """Row ``i`` as a Result (None for a refused row)."""
        return self._result_at(i)

    @property
    def notes(self):
        """How the rows were solved: each run of rows one method solved,
        and the refused rows."""
        runs = _method_runs(self.methods, self.values.tolist())
        name = self.axis["subject"]
        lines = []
        if len(runs) > 1:
            lines.append(f"{self.method} changed method along the sweep: " + "; ".join(
                f"{method} for {name} {_html._figure(low)}"
                + ("" if low == high else f" to {_html._figure(high)}")
                for method, low, high in runs) + ".")
        elif runs:
            lines.append(f"Every row solved by {runs[0][0]}.")
        if self.refusals:
            lines.append(f"{_plural(len(self.refusals), 'row')} refused: "
                         f"{self.refusals[0].message}"
                         + (" (and others)" if len(self.refusals) > 1 else ""))
        return tuple(lines)

    def to_svg(self, panels=None, *, response_limit=None, clip=True):
        """The studio's chart of the sweep, as ``vorn sweep --svg`` draws
        it: ``panels`` among "throughput", "response", "utilization",
        "queue" (default the first two), in that order."""
        if panels is not None and not isinstance(panels, str):
            panels = ",".join(panels)
        return self._raw.svg(panels or "", response_limit, clip)

    def plot(self, ax=None, figures=("throughput", "response_time")):
        """The figures over the swept value on matplotlib, one Axes per
        figure ("throughput", "response_time", "jobs" per class;
        "utilization", "queue_length" per station), with the swept class's
        bounds on throughput and response time where the sweep has them.
        ``ax``: an Axes, or a sequence of one per figure; None makes a
        figure.  Returns the Axes."""
        import matplotlib.pyplot as plt
        figures = (figures,) if isinstance(figures, str) else tuple(figures)
        if ax is None:
            _, ax = plt.subplots(1, len(figures), figsize=(5 * len(figures), 3.5), squeeze=False)
            axes = list(ax[0])
        else:
            axes = list(ax) if hasattr(ax, "__len__") else [ax]
        if len(axes) != len(figures):
            raise ModelError(f"ax= holds {len(axes)} Axes for {len(figures)} figures")
        x = self.values
        for axes_, figure in zip(axes, figures):
            series = getattr(self, figure, None)
            if not isinstance(series, dict):
                raise ModelError(f"figures= names throughput, response_time, jobs, utilization "
                                 f"or queue_length, not {figure!r}")
            for name, values in series.items():
                axes_.plot(x, values, marker="." if len(x) < 40 else None, label=name)
            bound = {"throughput": ("throughput_upper", "X bound"),
                     "response_time": ("response_lower", "R bound")}.get(figure)
            if bound and self.bounds is not None:
                axes_.plot(x, self.bounds[bound[0]], linestyle="--", color="grey",
                           label=f"{bound[1]} ({self.bounds['class']})")
            axes_.set_xlabel(self.parameter)
            axes_.set_ylabel(figure)
            axes_.legend(fontsize="small")
        return axes if len(axes) > 1 else axes[0]

    def to_pandas(self, by="class"):
        """A tidy data frame, one row per value x class (``by="class"``:
        throughput, response time, jobs), per value x station
        (``by="station"``: utilization, queue length) or per value x class
        x station (``by="station_class"``: utilization, queue length,
        residence time, throughput, from the kept results); each row with
        the method that solved it and the refusal (None where solved)."""
        import pandas as pd
        n = len(self)
        if by == "class":
            names, figures, key = self.classes, ("throughput", "response_time", "jobs"), "class"
            data = {f: self._figures[f] for f in figures}
        elif by == "station":
            names, figures, key = self.stations, ("utilization", "queue_length"), "station"
            data = {f: self._figures[f] for f in figures}
        elif by == "station_class":
            if self.tables is None:
                raise ModelError("by=\"station_class\" needs the rows' results "
                                 "(keep_results=True)")
            C, K = len(self.classes), len(self.stations)
            frame = {self.parameter: _np.repeat(self.values, C * K),
                     "class": _np.tile(_np.repeat(self.classes, K), n),
                     "station": _np.tile(self.stations, n * C)}
            for name in _TABLES:
                frame[name] = self.tables[name].reshape(-1)
            frame["method"] = _np.repeat(_np.array(self.methods, dtype=object), C * K)
            frame["refusal"] = _np.repeat(_np.array(self._refusals_or_none(), dtype=object),
                                          C * K)
            return pd.DataFrame(frame)
        else:
            raise ModelError(f'by= is "class", "station" or "station_class", not {by!r}')
        width = len(names)
        frame = {self.parameter: _np.repeat(self.values, width), key: _np.tile(names, n)}
        for figure in figures:
            frame[figure] = data[figure].reshape(-1)
        frame["method"] = _np.repeat(_np.array(self.methods, dtype=object), width)
        frame["refusal"] = _np.repeat(_np.array(self._refusals_or_none(), dtype=object), width)
        return pd.DataFrame(frame)

    def _refusals_or_none(self):
        return [text or None for text in self._refusal_texts]

    def __repr__(self):
        return (f"<vorn.Sweep {_html.short(self.model.name)!r} over {_axis_words(self.axis)}: "
                f"{_plural(len(self), 'row')}, {len(self.refusals)} refused>")

    def _repr_html_(self):
        previous = object()
        rows = []
        for i, value in enumerate(self.values.tolist()):
            method = self.methods[i]
            shown = method if method != previous else ""
            previous = method
            rows.append((value, shown or ("refused" if method is None else ""),
                         *(self._figures["throughput"][i]), *(self._figures["response_time"][i]),
                         *(self._figures["utilization"][i])))
        headers = (self.parameter, "method", *(f"X {c}" for c in self.classes),
                   *(f"R {c}" for c in self.classes), *(f"U {s}" for s in self.stations))
        table = _html.table(f"{_plural(len(self), 'row')} (the method shown where it changes)",
                            headers, rows, names=2)
        return _html.block(f"Sweep of {self.axis['subject']} of model {self.model.name!r}",
                           _html.notes(self.notes), _html.svg(self.to_svg()), table)


class Grid(_Rows):
    """The points of a grid of two parameters, x-major: the model solved at
    every pair of an ``x`` value and a ``y`` value.

    ``x`` and ``y`` describe the axes as a sweep's ``axis`` does (with
    ``x["values"]``); ``shape`` is (x values, y values).  Per class (keyed
    by name): ``throughput``, ``response_time``, ``jobs``, each an array of
    that shape; per station: ``utilization``, ``queue_length``.  ``tables``
    (x values x y values x classes x stations) and ``result(i, j)`` when
    the grid kept its results.  ``methods``, ``passes``, ``solved``,
    ``approximations`` per point in x-major order as for a sweep;
    ``refusals`` holds only the points refused, as ``Refusal(index,
    (x, y), message)``.  ``to_svg(figure, targets)``: the studio's heat map.
    A Grid cannot be changed, compares by its points to the last bit, and
    pickles and copies losslessly.
    """

    x: FrozenDict
    y: FrozenDict
    shape: Tuple[int, int]

    def __init__(self, raw):
        arrays = raw.arrays()
        classes, stations, figures = self._arrange(raw, arrays)
        x, y = _axis(arrays["x"]), _axis(arrays["y"])
        shape = (len(x["values"]), len(y["values"]))
        grid = lambda table, names: FrozenDict(  # noqa: E731
            (name, read_only(table[:, j].reshape(shape).copy())) for j, name in enumerate(names))
        tables = self.tables
        self._set(x=x, y=y, shape=shape,
                  refusals=tuple(Refusal(i, (float(x["values"][i // shape[1]]),
                                             float(y["values"][i % shape[1]])), text)
                                 for i, text in enumerate(self._refusal_texts) if text),
                  throughput=grid(figures["throughput"], classes),
                  response_time=grid(figures["response_time"], classes),
                  jobs=grid(figures["jobs"], classes),
                  utilization=grid(figures["utilization"], stations),
                  queue_length=grid(figures["queue_length"], stations),
                  tables=None if tables is None else FrozenDict(
                      {name: read_only(table.reshape(*shape, len(classes), len(stations)))
                       for name, table in tables.items()}))

    def result(self, i, j):
        """The point of x value ``i`` and y value ``j`` as a Result (None
        for a refused point)."""
        if not (0 <= i < self.shape[0] and 0 <= j < self.shape[1]):
            raise IndexError(f"no point ({i}, {j}) in a grid of {self.shape}")
        return self._result_at(i * self.shape[1] + j)

    def to_svg(self, figure=None, targets=()):
        """The studio's heat map: ``figure`` a measure as targets name them
        ("R(users)", "U(CPU)"; default the first target's, else the first
        class's response time), with the edge of each target's region
        ("R(users)<=2")."""
        targets = [targets] if isinstance(targets, str) else [str(t) for t in targets]
        return self._raw.svg(figure or "", targets)

    def _columns(self):
        xname, yname = self.x["name"], self.y["name"]
        return (xname, yname) if xname != yname else (f"{xname}_x", f"{yname}_y")

    def to_pandas(self, by="class"):
        """A tidy data frame, one row per point x class (``by="class"``) or
        per point x station (``by="station"``), with both axes' values, the
        method and the refusal (None where solved)."""
        import pandas as pd
        if by == "class":
            names, figures, key = self.classes, ("throughput", "response_time", "jobs"), "class"
        elif by == "station":
            names, figures, key = self.stations, ("utilization", "queue_length"), "station"
        else:
            raise ModelError(f'by= is "class" or "station", not {by!r}')
        n, width = len(self), len(names)
        xs = _np.repeat(self.x["values"], self.shape[1])
        ys = _np.tile(self.y["values"], self.shape[0])
        xcol, ycol = self._columns()
        frame = {xcol: _np.repeat(xs, width), ycol: _np.repeat(ys, width),
                 key: _np.tile(names, n)}
        for figure in figures:
            frame[figure] = self._figures[figure].reshape(-1)
        frame["method"] = _np.repeat(_np.array(self.methods, dtype=object), width)
        frame["refusal"] = _np.repeat(
            _np.array([t or None for t in self._refusal_texts], dtype=object), width)
        return pd.DataFrame(frame)

    @property
    def notes(self):
        """The methods that solved the points, and the refused ones, as lines."""
        runs = sorted({m for m in self.methods if m is not None})
        lines = [f"Points solved by {' and '.join(runs)}."] if runs else []
        if self.refusals:
            lines.append(f"{_plural(len(self.refusals), 'point')} refused: "
                         f"{self.refusals[0].message}"
                         + (" (and others)" if len(self.refusals) > 1 else ""))
        return tuple(lines)

    def __repr__(self):
        return (f"<vorn.Grid {_html.short(self.model.name)!r} of {_axis_words(self.x)} x "
                f"{_axis_words(self.y)}: {self.shape[0]} x {self.shape[1]} points, "
                f"{len(self.refusals)} refused>")

    def _repr_html_(self):
        first = self.classes[0] if self.classes else None
        xcol, ycol = self._columns()
        rows = []
        for i in range(len(self)):
            a, b = divmod(i, self.shape[1])
            rows.append((self.x["values"][a], self.y["values"][b], self.methods[i] or "refused",
                         *(self._figures["throughput"][i]), *(self._figures["response_time"][i])))
        headers = (xcol, ycol, "method", *(f"X {c}" for c in self.classes),
                   *(f"R {c}" for c in self.classes))
        chart = _html.svg(self.to_svg()) if first is not None else ""
        return _html.block(
            f"Grid of {self.x['subject']} × {self.y['subject']} of model {self.model.name!r}",
            _html.notes(self.notes), chart,
            _html.table(f"{_plural(len(self), 'point')}", headers, rows, names=3))


class _SweepArrays(Value):
    """A sweep's figures as rows x classes and rows x stations arrays."""

    def __init__(self, classes, stations, figures):
        self._set(classes=classes, stations=stations, **figures)

    def _state(self):
        return (self.classes, self.stations, {k: v for k, v in vars(self).items()
                                              if k not in ("classes", "stations")})

    def _identity(self):
        return tuple(vars(self).items())


class _SweepClass(Value):
    """One class's figures at each station over a sweep's rows: dicts keyed
    by station name of one entry per row."""

    def __init__(self, name, stations, tables):
        by_station = lambda table: FrozenDict(zip(stations, table.T))  # noqa: E731
        self._set(name=name, _stations=stations, _tables=tables,
                  utilization=by_station(tables["utilization"]),
                  queue_length=by_station(tables["queue_length"]),
                  residence_time=by_station(tables["residence_time"]),
                  station_throughput=by_station(tables["throughput"]))

    def _state(self):
        return (self.name, self._stations, self._tables)

    def _identity(self):
        return (self.name, self._stations, tuple(self._tables.items()))

    def __repr__(self):
        return f"<vorn.SweepClass {_html.short(self.name)!r}: {len(self._stations)} stations>"


def _axis_words(axis):
    """"population of 'users'", "servers at 'CPU'": what varies, briefly."""
    words = axis["name"]
    if axis["class"] is not None:
        words += f" of {_html.short(axis['class'], 16)!r}"
    if axis["station"] is not None:
        words += f" at {_html.short(axis['station'], 16)!r}"
    return words


def _plural(n, one):
    return f"{n} {one}" if n == 1 else f"{n} {one}s"


__all__ = ["Sweep", "Grid", "Refusal", "notes_of"]
