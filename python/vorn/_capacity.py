"""The answers of size and headroom as values: the command's JSON report
as read-only dicts and tuples (counts as ints), its text summary for
display, and data frames of the targets."""

import json as _json
from typing import Optional, Tuple

from . import _html
from ._values import FrozenDict, Value, frozen, plain

# Keys whose figures are counts: whole numbers, shown as ints.
_COUNTS = frozenset({"servers", "configurations", "solved", "solves"})


def _counted(value, key=None, population=False):
    """The report with counts as ints, and a population's loads too."""
    if isinstance(value, dict):
        population = population or value.get("load") == "population"
        return {k: _counted(v, k, population) for k, v in value.items()}
    if isinstance(value, list):
        return [_counted(v, key, population) for v in value]
    whole = key in _COUNTS or (population and key in ("load", "current"))
    if whole and isinstance(value, float) and value.is_integer():
        return int(value)
    return value


class _Answer(Value):
    """A report read from the studio's JSON, with its text."""

    report: FrozenDict

    def __init__(self, report, text):
        self._set(_report=report, _text=text, report=frozen(_counted(_json.loads(report))))

    def _state(self):
        return (self._report, self._text)

    def _identity(self):
        return (self._report,)

    def __getitem__(self, key):
        return self.report[key]

    def __contains__(self, key):
        return key in self.report

    def keys(self):
        """The report's keys."""
        return self.report.keys()

    def get(self, key, default=None):
        """The report's entry of ``key``, or ``default``."""
        return self.report.get(key, default)

    def to_dict(self):
        """The report as plain dicts and lists, as json.dumps takes them."""
        return plain(self.report)

    def summary(self):
        """The text the vorn command prints."""
        return self._text

    def _repr_html_(self):
        return _html.block(self._title(), _html.pre(self._text))

    def _repr_pretty_(self, printer, cycle):
        printer.text(repr(self))


class Sizing(_Answer):
    """The least-cost configuration that meets every target, as ``vorn
    size`` finds it.  ``met``; ``best`` (its ``cost``, ``configuration``,
    the targets' values at each workload point), ``runner_up``,
    ``bindings`` (what binds where), or ``largest`` when nothing meets the
    targets; ``configuration``: the best one as {station: servers or
    demand scale}.  Also readable as the report's dict (``answer["best"]``);
    ``summary()`` is the command's text, ``to_pandas()`` the targets."""

    @property
    def met(self):
        """Whether a configuration in the ranges meets every target."""
        return self.report["met"]

    @property
    def best(self):
        """The least-cost configuration that meets them (None when none does)."""
        return self.report.get("best")

    @property
    def cost(self):
        """The best configuration's cost (None when none meets the targets)."""
        best = self.best
        return None if best is None else best["cost"]

    @property
    def configuration(self):
        """{station: servers or demand scale} of the best configuration (of the largest
        tried when none meets the targets)."""
        best = self.best or self.report.get("largest")
        if best is None:
            return FrozenDict()
        return FrozenDict((entry["station"], entry.get("servers", entry.get("scale")))
                          for entry in best["configuration"])

    def to_pandas(self):
        """One row per target of the best configuration (or of the largest
        one tried when nothing meets them): the target, whether it holds,
        its value, the workload point and the excess."""
        import pandas as pd
        best = self.best or self.report.get("largest") or {}
        return pd.DataFrame([plain(t) for t in best.get("targets", ())],
                            columns=["target", "holds", "value", "growth", "excess"])

    def _title(self):
        return f"Sizing: {'met' if self.met else 'not met'}"

    def __repr__(self):
        shown = ", ".join(f"{s} {v}" for s, v in self.configuration.items())
        if self.met:
            what = f"cost {_html._figure(self.cost)} ({shown})"
        else:
            what = "nothing in the ranges meets every target"
        return (f"<vorn.Sizing: {what}; {self.report.get('method', '')} search, "
                f"{self.report.get('solved', 0)} of {self.report.get('configurations', 0)} "
                f"configurations solved>")


class Headroom(_Answer):
    """The largest load at which every target still holds, as ``vorn
    headroom`` finds it: ``load`` (population, arrival rate or factor),
    ``largest`` (that load and the targets' values there), ``beyond`` (the
    next load, where a target fails), ``holds`` (whether the model as it
    is meets them), ``capped``.  Also readable as the report's dict;
    ``summary()`` is the command's text, ``to_pandas()`` the targets."""

    @property
    def largest(self):
        """The largest load at which every target holds, and the targets' values there."""
        return self.report.get("largest")

    @property
    def beyond(self):
        """The next load, at which a target fails."""
        return self.report.get("beyond")

    @property
    def holds(self):
        """Whether the model as it is meets every target."""
        return self.report.get("holds")

    def to_pandas(self):
        """One row per target at the largest load and at the one beyond."""
        import pandas as pd
        rows = []
        for where in ("largest", "beyond"):
            point = self.report.get(where)
            for target in (point or {}).get("targets", ()):
                rows.append({"at": where, "load": point["load"], **plain(target)})
        return pd.DataFrame(rows, columns=["at", "load", "target", "value", "holds"])

    def _title(self):
        return "Headroom"

    def __repr__(self):
        largest = self.largest
        cls = self.report.get("class")
        load = self.report.get("load", "load")
        subject = f"{load} of {cls!r}" if cls else f"{load} of every class"
        if largest is None:
            return f"<vorn.Headroom, {subject}: no load meets every target>"
        return (f"<vorn.Headroom, {subject}: largest {_html._figure(largest['load'])}"
                f"{'' if not self.report.get('capped') else ' (capped)'}>")


class Comparison(_Answer):
    """A model solved by several methods side by side, as ``vorn
    compare`` reports it: ``methods`` in the order asked; ``results``
    {method: Result, None where it gave no figures}; ``refusals``
    {method: why}, only the methods refused; ``reference``: the exact
    method every difference is relative to (None where none solved);
    ``seconds`` and ``passes`` {method: ...}.  ``to_pandas()``: one row per
    figure and method, with its value and relative difference; readable as
    the JSON report's dict; ``summary()`` is the command's text."""

    methods: Tuple[str, ...]
    reference: Optional[str]
    results: FrozenDict
    refusals: FrozenDict
    seconds: FrozenDict
    passes: FrozenDict

    def __init__(self, report, text, raws, model):
        _Answer.__init__(self, report, text)
        from ._results import Result
        runs = self.report["methods"]
        self._set(_raws=tuple(raws), _model=model,
                  methods=tuple(run["method"] for run in runs),
                  reference=self.report.get("reference"),
                  results=FrozenDict((run["method"], None if raw is None else Result(raw, model))
                                     for run, raw in zip(runs, raws)),
                  refusals=FrozenDict((run["method"], run["refusal"]) for run in runs
                                      if run.get("refusal")),
                  seconds=FrozenDict((run["method"], run.get("seconds")) for run in runs),
                  passes=FrozenDict((run["method"], run.get("passes")) for run in runs))

    def _state(self):
        return (self._report, self._text, list(self._raws), self._model)

    def to_pandas(self):
        """One row per figure and method solved: quantity, class, station
        (None where the figure has none), method, value and the relative
        difference to the reference (NaN without one)."""
        import pandas as pd
        rows = []
        for run in self.report["methods"]:
            for figure in run.get("figures", ()):
                difference = figure.get("difference")
                rows.append({"quantity": figure["quantity"], "class": figure.get("class"),
                             "station": figure.get("station"), "method": run["method"],
                             "value": figure["value"],
                             "difference": float("nan") if difference is None else difference})
        return pd.DataFrame(rows, columns=["quantity", "class", "station", "method", "value",
                                           "difference"])

    def _title(self):
        return f"Methods compared on model {self.report.get('model', '')!r}"

    def __repr__(self):
        refused = f", {len(self.refusals)} refused" if self.refusals else ""
        reference = f"; differences to {self.reference}" if self.reference else ""
        return (f"<vorn.Comparison {_html.short(self.report.get('model', ''))!r}: "
                f"{', '.join(self.methods)}{refused}{reference}>")
