"""Models from and to arrays, as a model held in matrices has them:
demands (or service times and visits) per class and station, populations,
think times, arrival rates, servers and kinds; and visits from a routing
matrix by the traffic equations."""

import math

import numpy as _np

from ._vorn import ClassKind, Discipline, Model, ModelError, StationKind
from ._vorn import quoted_name as _quoted

_KINDS = {
    "queue": StationKind.Queue, "delay": StationKind.Delay,
    "multiserver": StationKind.MultiServer, "multi_server": StationKind.MultiServer,
    "load_dependent": StationKind.LoadDependent,
    "preemptive_resume": StationKind.PreemptiveResume, "head_of_line": StationKind.HeadOfLine,
}


def _matrix(value, name, shape=None):
    """A 2-D float array (classes x stations; 1-D for one class)."""
    try:
        array = _np.array(value, dtype=float)
    except (TypeError, ValueError):
        raise ModelError(f"{name}= is an array of numbers (classes x stations)") from None
    if array.ndim == 1:
        array = array[None, :]
    if array.ndim != 2:
        raise ModelError(f"{name}= is classes x stations, not of {array.ndim} dimensions")
    if shape is not None and array.shape != shape:
        raise ModelError(f"{name}= is {shape[0]} x {shape[1]} (classes x stations), "
                         f"not {array.shape[0]} x {array.shape[1]}")
    return array


def _vector(value, name, length, default):
    if value is None:
        return _np.full(length, default, dtype=float)
    try:
        array = _np.array(value, dtype=float).reshape(-1)
    except (TypeError, ValueError):
        raise ModelError(f"{name}= is {length} numbers") from None
    if array.size != length:
        raise ModelError(f"{name}= holds {array.size} numbers for {length}")
    return array


def _names(value, name, length, prefix):
    if value is None:
        return [f"{prefix}{i + 1}" for i in range(length)]
    names = [str(n) for n in value]
    if len(names) != length:
        raise ModelError(f"{name}= holds {len(names)} names for {length}")
    return names


def _kind_of(kind, servers, name):
    """A station's kind: given (a StationKind or its snake_case word), else
    from its servers: 0 or inf a delay, 1 a queue, more a multi-server."""
    if kind is None:
        if servers == 0 or math.isinf(servers):
            return StationKind.Delay
        if servers == 1:
            return StationKind.Queue
        return StationKind.MultiServer
    if isinstance(kind, StationKind):
        return kind
    word = str(kind).lower().replace("-", "_").replace(" ", "_")
    if word not in _KINDS:
        raise ModelError(f"kinds=: station {_quoted(name)} has kind {_quoted(str(kind))}; the kinds are "
                         + ", ".join(sorted(_KINDS)))
    return _KINDS[word]


def _add_station(model, name, kind, servers, rates, discipline):
    if kind == StationKind.MultiServer:
        if not float(servers).is_integer() or servers < 1:
            raise ModelError(f"servers=: station {_quoted(name)} has {servers} servers, "
                             f"not a whole number")
        model.add_multiserver(name, int(servers))
    elif kind == StationKind.LoadDependent:
        if rates is None:
            raise ModelError(f"rates=: the load-dependent station {_quoted(name)} has no rates")
        model.add_load_dependent(name, [float(r) for r in rates])
    elif kind == StationKind.Queue:
        model.add_queue(name, discipline or Discipline.FCFS)
    else:
        {StationKind.Delay: model.add_delay,
         StationKind.PreemptiveResume: model.add_preemptive_resume,
         StationKind.HeadOfLine: model.add_head_of_line}[kind](name)


def from_arrays(demands=None, *, service_times=None, visits=None, populations=None,
                think_times=None, arrival_rates=None, servers=None, kinds=None, rates=None,
                disciplines=None, stations=None, classes=None, priorities=None, name=""):
    """A Model from arrays, classes x stations as ``Result.arrays`` has them.

    ``demands`` (D), or ``service_times`` (S) with ``visits`` (V; all 1
    when left out): classes x stations, 1-D for one class; a class is
    given no demand where its demand is 0 and its visits are 0.
    ``populations`` (N) and ``arrival_rates`` (lambda), one per class: a
    class is open where its arrival rate is above 0, closed otherwise
    (with its population, and ``think_times`` Z).  ``servers``, one per
    station (default 1): 1 a queue, more a multi-server station, 0 or inf
    a delay; ``kinds`` gives a station's kind instead (a StationKind or
    its word: "queue", "delay", "multiserver", "load_dependent",
    "preemptive_resume", "head_of_line"), and ``rates`` a load-dependent
    station's rate multipliers ({station name or index: rates});
    ``disciplines`` a queue's scheduling, one per station ("FCFS", "PS",
    "LCFS_PR" or a Discipline; None for FCFS and for other kinds).
    ``stations`` and ``classes`` name them (default S1, S2, ... and C1,
    C2, ...); ``priorities`` one per class.  Raises ModelError naming the
    argument whose shape or values do not fit.
    """
    if (demands is None) == (service_times is None):
        raise ModelError("give demands= or service_times= (with visits=), one of them")
    if demands is not None:
        if visits is not None:
            raise ModelError("visits= goes with service_times=, not with demands=")
        given = _matrix(demands, "demands")
    else:
        given = _matrix(service_times, "service_times")
    C, K = given.shape
    per_visit = None if visits is None else _matrix(visits, "visits", (C, K))
    populations = _vector(populations, "populations", C, 0)
    think_times = _vector(think_times, "think_times", C, 0)
    arrival_rates = _vector(arrival_rates, "arrival_rates", C, 0)
    servers = _vector(servers, "servers", K, 1)
    kinds = [None] * K if kinds is None else list(kinds)
    if len(kinds) != K:
        raise ModelError(f"kinds= holds {len(kinds)} kinds for {K} stations")
    station_names = _names(stations, "stations", K, "S")
    class_names = _names(classes, "classes", C, "C")
    priorities = [0] * C if priorities is None else list(priorities)
    if len(priorities) != C:
        raise ModelError(f"priorities= holds {len(priorities)} for {C} classes")
    rates = dict(rates or {})
    disciplines = [None] * K if disciplines is None else list(disciplines)
    if len(disciplines) != K:
        raise ModelError(f"disciplines= holds {len(disciplines)} for {K} stations")

    model = Model(name)
    for k, station in enumerate(station_names):
        kind = _kind_of(kinds[k], servers[k], station)
        _add_station(model, station, kind, servers[k], rates.get(station, rates.get(k)),
                     disciplines[k])
    for c, cls in enumerate(class_names):
        if arrival_rates[c] > 0:
            if populations[c] > 0:
                raise ModelError(f"class {_quoted(cls)} has a population and an arrival rate; "
                                 "a class is closed or open")
            model.add_open(cls, arrival_rates[c])
        else:
            model.add_closed(cls, populations[c], think_times[c])
        if priorities[c]:
            model.set_priority(cls, int(priorities[c]))
    for c in range(C):
        for k in range(K):
            if per_visit is None:
                if given[c, k] != 0:
                    if demands is not None:
                        model.set_demand(k, c, given[c, k])
                    else:
                        model.set_visits(k, c, 1.0, given[c, k])
            elif per_visit[c, k] != 0 or given[c, k] != 0:
                model.set_visits(k, c, per_visit[c, k], given[c, k])
    return model


def _table(model, figure):
    return _np.array([[figure(k, c) for k in range(model.station_count)]
                      for c in range(model.class_count)], dtype=float).reshape(
                          model.class_count, model.station_count)


def demands(model):
    """The classes x stations demand matrix (visits x service time, 0 where unset)."""
    return _table(model, model.demand)


def to_arrays(model):
    """The model as arrays that from_arrays takes back: service times and
    visits, populations, think times, arrival rates, servers, kinds (their
    words), rates, disciplines, names and priorities, and the demands."""
    stations, classes = model.stations, model.classes
    kinds = {v: k for k, v in _KINDS.items() if k != "multi_server"}
    return {
        "demands": demands(model),
        "service_times": _table(model, model.service_time),
        "visits": _table(model, model.visits),
        "populations": _np.array([c.population if c.kind == ClassKind.Closed else 0
                                  for c in classes], dtype=float),
        "think_times": _np.array([c.think_time if c.kind == ClassKind.Closed else 0
                                  for c in classes], dtype=float),
        "arrival_rates": _np.array([c.arrival_rate if c.kind == ClassKind.Open else 0
                                    for c in classes], dtype=float),
        "servers": _np.array([s.servers if s.kind == StationKind.MultiServer else
                              (math.inf if s.kind == StationKind.Delay else 1)
                              for s in stations], dtype=float),
        "kinds": [kinds[s.kind] for s in stations],
        "rates": {s.name: list(s.rates) for s in stations if s.kind == StationKind.LoadDependent},
        "disciplines": [s.discipline.name if s.kind == StationKind.Queue else None
                        for s in stations],
        "stations": [s.name for s in stations],
        "classes": [c.name for c in classes],
        "priorities": [c.priority for c in classes],
    }


def visits_from_routing(routing, *, reference=0, arrivals=None):
    """Each station's visits per job from a routing matrix, by the traffic
    equations: ``routing[i][j]`` is the probability that a job leaving
    station i goes next to station j.

    Closed (``arrivals`` None): every row sums to 1, and the visits solve
    v = v P with v[reference] = 1.  Open: ``arrivals[j]`` is the share of
    arriving jobs that enter at j (summing to 1), rows sum to at most 1
    (the rest leaves), and v = arrivals + v P.  Raises ModelError for a
    matrix that is not square, has a probability outside [0, 1], or whose
    equations have no single solution (a station no job reaches).
    """
    P = _np.array(routing, dtype=float)
    if P.ndim != 2 or P.shape[0] != P.shape[1] or P.shape[0] == 0:
        raise ModelError("routing= is a square matrix of probabilities, station to station")
    K = P.shape[0]
    if not _np.all(_np.isfinite(P)) or (P < 0).any() or (P > 1).any():
        raise ModelError("routing= holds probabilities, each from 0 to 1")
    rows = P.sum(axis=1)
    A = _np.eye(K) - P.T
    if arrivals is None:
        if not _np.allclose(rows, 1, rtol=0, atol=1e-9):
            raise ModelError("routing=: each row of a closed class's routing sums to 1")
        if not 0 <= reference < K:
            raise ModelError(f"reference= is a station's index from 0 to {K - 1}")
        A[reference, :] = 0
        A[reference, reference] = 1
        b = _np.zeros(K)
        b[reference] = 1
    else:
        b = _np.array(arrivals, dtype=float).reshape(-1)
        if b.size != K or (b < 0).any() or not math.isclose(b.sum(), 1, abs_tol=1e-9):
            raise ModelError(f"arrivals= is {K} shares of the arriving jobs, summing to 1")
        if (rows > 1 + 1e-9).any():
            raise ModelError("routing=: each row of an open class's routing sums to at most 1")
    try:
        v = _np.linalg.solve(A, b)
    except _np.linalg.LinAlgError:
        raise ModelError("routing=: the traffic equations have no single solution "
                         "(a part of the network no job reaches or leaves)") from None
    if not _np.all(_np.isfinite(v)) or (v < -1e-9).any() or \
            not _np.allclose(A @ v, b, rtol=0, atol=1e-9 * max(1.0, float(abs(v).max()))):
        raise ModelError("routing=: the traffic equations have no single solution "
                         "(a part of the network no job reaches or leaves)")
    return _np.maximum(v, 0)
