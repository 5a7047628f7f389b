"""vorn - analytic queueing-network models solved by libvorn's engine.

A model comes from a dict in the model-file schema of the ``vorn`` command,
from a model file (JSON or ``.jmva``), or is built in code with ``Model``.
``solve`` returns a ``Result`` whose figures are dicts keyed by class and
station names, with numpy arrays in class x station order under
``Result.arrays``; ``bounds`` gives each
class's asymptotic (and, where they apply, balanced) bounds.  Every refusal
raises ``ModelError``, a ``ValueError`` carrying the engine's message.

This layer only arranges what the compiled ``_vorn`` extension returns: the
model-file reader, the translation to the engine and every solver are the
C++ ones.
"""

import json
import os
from types import MappingProxyType

from . import _vorn
from ._vorn import ClassKind, Discipline, Model, ModelError, StationKind

__all__ = [
    "ClassKind", "Discipline", "Model", "ModelError", "StationKind",
    "Result", "ClassFigures", "Arrays",
    "as_model", "model_from_dict", "read_model", "solve", "bounds",
]


# --------------------------------------------------------------------------
# Models

class _Loaded:
    """A model with the method and tolerance its model file names (AUTO and
    the engine's default tolerance for a Model built in code)."""

    def __init__(self, model, method="AUTO", tolerance=None):
        self.model, self.method, self.tolerance = model, method, tolerance


def _dict_text(document, name):
    try:
        return json.dumps(document, allow_nan=False)
    except (TypeError, ValueError) as error:
        raise ModelError(f"{name}: not a model-file document: {error}") from None


def _load(source):
    if isinstance(source, Model):
        return _Loaded(source)
    if isinstance(source, dict):
        return _Loaded(*_vorn.load_json(_dict_text(source, "<dict>"), "<dict>"))
    if isinstance(source, (str, os.PathLike)):
        return _Loaded(*_vorn.load_file(os.fspath(source)))
    raise TypeError(f"expected a vorn.Model, a dict or a model-file path, not "
                    f"{type(source).__name__}")


def model_from_dict(document, name="<dict>"):
    """The model described by ``document``, a dict in the model-file schema of
    the ``vorn`` command.  ``name`` stands for a file name in messages."""
    return _vorn.load_json(_dict_text(document, name), name)[0]


def read_model(path):
    """The model in the file at ``path`` (a JSON model file or ``.jmva``)."""
    return _vorn.load_file(os.fspath(path))[0]


def as_model(model):
    """``model`` as a ``Model``: a Model itself, a dict or a file path."""
    return _load(model).model


# --------------------------------------------------------------------------
# Results

def _by_name(names, values):
    return MappingProxyType(dict(zip(names, values)))


class Arrays:
    """A result's figures as numpy arrays: tables are (classes, stations),
    vectors follow the class or station order of ``classes`` / ``stations``.
    """

    def __init__(self, raw):
        import numpy as np
        self.classes = tuple(c.name for c in raw.classes)
        self.stations = tuple(s.name for s in raw.stations)
        self.utilization = raw.utilization
        self.queue_length = raw.queue_length
        self.residence_time = raw.residence_time
        self.throughput = raw.throughput
        self.class_throughput = np.array([c.throughput for c in raw.classes])
        self.response_time = np.array([c.response_time for c in raw.classes])
        self.jobs = np.array([c.jobs for c in raw.classes])
        self.station_utilization = np.array([s.utilization for s in raw.stations])
        self.station_queue_length = np.array([s.queue_length for s in raw.stations])
        self.station_throughput = np.array([s.throughput for s in raw.stations])
        self.station_residence_time = np.array([s.residence_time for s in raw.stations])
        for array in vars(self).values():
            if isinstance(array, np.ndarray):
                array.flags.writeable = False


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
        return (f"<vorn.ClassFigures '{self.name}': X={self.throughput:g} "
                f"R={self.response_time:g}>")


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
    """

    def __init__(self, raw):
        self.model = raw.model
        self.method = raw.method
        self.passes = raw.passes
        self.tolerance_reached = raw.tolerance_reached
        self.arrays = Arrays(raw)
        self.classes = self.arrays.classes
        self.stations = self.arrays.stations
        classes, stations = self.classes, self.stations
        self.throughput = _by_name(classes, (c.throughput for c in raw.classes))
        self.response_time = _by_name(classes, (c.response_time for c in raw.classes))
        self.jobs = _by_name(classes, (c.jobs for c in raw.classes))
        self.utilization = _by_name(stations, (s.utilization for s in raw.stations))
        self.queue_length = _by_name(stations, (s.queue_length for s in raw.stations))
        self.station_throughput = _by_name(stations, (s.throughput for s in raw.stations))
        self.station_residence_time = _by_name(stations,
                                               (s.residence_time for s in raw.stations))
        self.per_class = MappingProxyType(
            {name: ClassFigures(raw, self.arrays, c) for c, name in enumerate(classes)})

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
        return (f"<vorn.Result '{self.model}' by {self.method}: "
                f"{len(self.classes)} classes, {len(self.stations)} stations>")


# --------------------------------------------------------------------------
# Solving

def solve(model, method=None, tolerance=None, *, max_passes=None, memory_budget=None):
    """Solves ``model``: a Model, a dict in the model-file schema, or the
    path of a model file.

    ``method``: "AUTO", "EXACT", "APPROX" (Bard-Schweitzer) or
    "LINEARIZER"; None takes the one the model file names (AUTO when it
    names none, and for a Model).  ``tolerance``: the approximate methods'
    largest relative change between passes; None takes the model file's,
    else the engine's default.  Raises ModelError for a model or method the
    engine refuses.
    """
    loaded = _load(model)
    raw = _vorn.solve(loaded.model,
                      loaded.method if method is None else str(method).upper(),
                      loaded.tolerance if tolerance is None else tolerance,
                      max_passes, memory_budget)
    return Result(raw)


def bounds(model):
    """Each class's bounds, keyed by class name (see ``ClassBounds``)."""
    return MappingProxyType({b.name: b for b in _vorn.bounds(as_model(model))})


for _type in (ClassKind, Discipline, Model, ModelError, StationKind):
    _type.__module__ = __name__
del _type
