"""One solution's figures, arranged by class and station name."""

from typing import Any, Tuple

import numpy as _np

from . import _html
from ._values import FrozenDict, Value, plain, read_only

_figure = _html._figure

_TABLES = ("utilization", "queue_length", "residence_time", "throughput")


def _by_name(names, values):
    return FrozenDict(zip(names, values))


class Arrays(Value):
    """A result's figures as read-only numpy arrays.

    (classes, stations): ``utilization``, ``queue_length``,
    ``residence_time`` (per job, visits included) and ``throughput`` (visits
    per time unit).  Per class: ``class_throughput``, ``response_time``,
    ``jobs``.  Per station: ``station_utilization``,
    ``station_queue_length``, ``station_throughput``,
    ``station_residence_time``.  ``classes`` and ``stations`` name the rows
    and columns, in the order the model has them.
    """

    classes: Tuple[str, ...]
    stations: Tuple[str, ...]
    utilization: Any
    queue_length: Any
    residence_time: Any
    throughput: Any
    class_throughput: Any
    response_time: Any
    jobs: Any
    station_utilization: Any
    station_queue_length: Any
    station_throughput: Any
    station_residence_time: Any

    def __init__(self, raw):
        classes, stations = raw.classes, raw.stations  # each a fresh list: read once

        def column(rows, figure):
            return read_only(_np.array([getattr(row, figure) for row in rows], dtype=float))

        self._set(_raw=raw,
                  classes=tuple(c.name for c in classes),
                  stations=tuple(s.name for s in stations),
                  **{name: read_only(getattr(raw, name)) for name in _TABLES},
                  class_throughput=column(classes, "throughput"),
                  response_time=column(classes, "response_time"),
                  jobs=column(classes, "jobs"),
                  station_utilization=column(stations, "utilization"),
                  station_queue_length=column(stations, "queue_length"),
                  station_throughput=column(stations, "throughput"),
                  station_residence_time=column(stations, "residence_time"))

    def _state(self):
        return (self._raw,)

    def _identity(self):
        return tuple(v for k, v in vars(self).items() if k != "_raw")


class ClassFigures(Value):
    """One class's figures: its own, and at each station (dicts keyed by
    station name).  ``caution``: why the method that solved the model is
    known to miss this class's figures badly, in one line; "" when it is
    not."""

    name: str
    throughput: float
    response_time: float
    jobs: float
    caution: str
    utilization: FrozenDict
    queue_length: FrozenDict
    residence_time: FrozenDict
    station_throughput: FrozenDict

    def __init__(self, raw, c, arrays=None):
        a = Arrays(raw) if arrays is None else arrays
        stations = a.stations
        self._set(_raw=raw, _c=c, name=a.classes[c], throughput=float(a.class_throughput[c]),
                  response_time=float(a.response_time[c]), jobs=float(a.jobs[c]),
                  caution=raw.classes[c].caution,
                  utilization=_by_name(stations, a.utilization[c].tolist()),
                  queue_length=_by_name(stations, a.queue_length[c].tolist()),
                  residence_time=_by_name(stations, a.residence_time[c].tolist()),
                  station_throughput=_by_name(stations, a.throughput[c].tolist()))

    def _state(self):
        return (self._raw, self._c)

    def _identity(self):
        return tuple(v for k, v in vars(self).items() if k not in ("_raw", "_c"))

    def __repr__(self):
        return (f"<vorn.ClassFigures {_html.short(self.name)!r}: X={_figure(self.throughput)} "
                f"R={_figure(self.response_time)} N={_figure(self.jobs)}, "
                f"{len(self.utilization)} stations>")


def notes_of(method, passes, tolerance_reached, outer_iterations, approximations):
    """What a result says besides its figures: how it was solved, and what
    in it is approximate beyond the method."""
    if method in ("EXACT", "CL") or passes == 0:
        how = [f"Solved by {method}."]
    else:
        rounds = f" over {outer_iterations} rounds" if outer_iterations else ""
        plural = "pass" if passes == 1 else "passes"
        how = [f"Solved by {method} in {passes} {plural}{rounds} "
               f"(last relative change {_figure(tolerance_reached)})."]
    return (*how, *(f"Approximate: {note}" for note in approximations))


class Result(Value):
    """The figures of one solution.

    ``model``: the Model solved.  Per class (dicts keyed by class name):
    ``throughput``, ``response_time`` (think time excluded), ``jobs``
    (mean number at the stations).  Per station (keyed by station name):
    ``utilization`` (per server at a multi-server station),
    ``queue_length``, ``station_throughput`` (visits per time unit) and
    ``station_residence_time``.  Per class and station:
    ``per_class[cls].utilization[station]`` and likewise ``queue_length``,
    ``residence_time`` (per job, visits included) and
    ``station_throughput``.  ``arrays`` holds the same figures as numpy
    arrays.  ``method``: the method that produced the figures (never
    AUTO); ``passes``: an approximate method's core passes (Linearizer: of
    all its rounds); ``outer_iterations``: Linearizer's rounds (0 for the
    others); ``tolerance_reached``: the last pass's largest relative
    change.  ``approximations``: what in the figures is approximate beyond
    the method, one plain line each (a multi-server station whose classes
    differ in service time there, solved by Seidmann's approximation);
    empty when nothing is.  ``notes``: all of that as lines a person reads.

    A Result cannot be changed; it compares equal to another of the same
    model and figures to the last bit, and pickles and copies losslessly.
    """

    model: Any  # a vorn.Model
    method: str
    passes: int
    tolerance_reached: float
    outer_iterations: int
    approximations: Tuple[str, ...]
    arrays: Arrays
    classes: Tuple[str, ...]
    stations: Tuple[str, ...]
    throughput: FrozenDict
    response_time: FrozenDict
    jobs: FrozenDict
    utilization: FrozenDict
    queue_length: FrozenDict
    station_throughput: FrozenDict
    station_residence_time: FrozenDict
    per_class: FrozenDict

    def __init__(self, raw, model):
        arrays = Arrays(raw)
        classes, stations = arrays.classes, arrays.stations
        self._set(_raw=raw, model=model.copy(), method=raw.method, passes=raw.passes,
                  tolerance_reached=raw.tolerance_reached,
                  outer_iterations=raw.outer_iterations,
                  approximations=tuple(raw.approximations), arrays=arrays,
                  classes=classes, stations=stations,
                  throughput=_by_name(classes, arrays.class_throughput.tolist()),
                  response_time=_by_name(classes, arrays.response_time.tolist()),
                  jobs=_by_name(classes, arrays.jobs.tolist()),
                  utilization=_by_name(stations, arrays.station_utilization.tolist()),
                  queue_length=_by_name(stations, arrays.station_queue_length.tolist()),
                  station_throughput=_by_name(stations, arrays.station_throughput.tolist()),
                  station_residence_time=_by_name(stations,
                                                  arrays.station_residence_time.tolist()),
                  per_class=FrozenDict(
                      {name: ClassFigures(raw, c, arrays) for c, name in enumerate(classes)}))

    def _state(self):
        return (self._raw, self.model)

    def _identity(self):
        return (self.model.to_json(), self.method, self.passes, self.tolerance_reached,
                self.outer_iterations, self.approximations, self.arrays._identity())

    @property
    def notes(self):
        """How the figures were solved and what in them is approximate, as lines."""
        return notes_of(self.method, self.passes, self.tolerance_reached,
                        self.outer_iterations, self.approximations)

    def to_dict(self):
        """Every figure as plain dicts and lists, as json.dumps takes them."""
        return {"model": self.model.name, "method": self.method, "passes": self.passes,
                "outer_iterations": self.outer_iterations,
                "tolerance_reached": self.tolerance_reached,
                "approximations": list(self.approximations),
                "classes": {c: {"throughput": self.throughput[c],
                                "response_time": self.response_time[c],
                                "jobs": self.jobs[c],
                                "stations": {s: {name: plain(getattr(f, name)[s]) for name in (
                                    "utilization", "queue_length", "residence_time",
                                    "station_throughput")} for s in self.stations}}
                            for c, f in self.per_class.items()},
                "stations": {s: {"utilization": self.utilization[s],
                                 "queue_length": self.queue_length[s],
                                 "throughput": self.station_throughput[s],
                                 "residence_time": self.station_residence_time[s]}
                             for s in self.stations}}

    def to_pandas(self, by="station_class"):
        """A tidy data frame.  ``by="station_class"``: one row per class x
        station, class order then station order, with the class's own
        figures repeated on its rows; ``by="class"``: one row per class;
        ``by="station"``: one row per station."""
        import pandas as pd
        a = self.arrays
        if by == "class":
            return pd.DataFrame({"class": a.classes, "throughput": a.class_throughput,
                                 "response_time": a.response_time, "jobs": a.jobs})
        if by == "station":
            return pd.DataFrame({"station": a.stations, "utilization": a.station_utilization,
                                 "queue_length": a.station_queue_length,
                                 "throughput": a.station_throughput,
                                 "residence_time": a.station_residence_time})
        if by != "station_class":
            from ._vorn import ModelError
            raise ModelError(f'by= is "station_class", "class" or "station", not {by!r}')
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
        first = self.classes[0] if self.classes else None
        figures = "" if first is None else (
            f"; {_html.short(first, 16)!r} X={_figure(self.throughput[first])} "
            f"R={_figure(self.response_time[first])}"
            f"{', ...' if len(self.classes) > 1 else ''}")
        approximate = "; approximate" if self.approximations else ""
        return (f"<vorn.Result {_html.short(self.model.name)!r} by {self.method}: "
                f"{_count(len(self.classes), 'class', 'classes')}, "
                f"{_count(len(self.stations), 'station', 'stations')}{figures}{approximate}>")

    def _repr_html_(self):
        a = self.arrays
        classes = _html.table("Classes", ("class", "throughput", "response time", "jobs"),
                              zip(a.classes, a.class_throughput, a.response_time, a.jobs))
        stations = _html.table(
            "Stations", ("station", "utilization", "queue length", "throughput",
                         "residence time"),
            zip(a.stations, a.station_utilization, a.station_queue_length,
                a.station_throughput, a.station_residence_time))
        pairs = _html.table(
            "Stations × classes", ("station", "class", "utilization", "queue length",
                                   "throughput", "residence time"),
            ((s, c, a.utilization[i, k], a.queue_length[i, k], a.throughput[i, k],
              a.residence_time[i, k])
             for k, s in enumerate(a.stations) for i, c in enumerate(a.classes)), names=2)
        return _html.block(f"Model {self.model.name!r}", _html.notes(self.notes), classes,
                           stations, pairs)


def _count(n, one, many):
    return f"{n} {one if n == 1 else many}"
