"""The HTML a notebook shows for the package's values: tables of figures
as the reprs write them, notes, and the studio's charts inline."""

import html as _html
import math

from . import _vorn

_figure = _vorn._figure  # the binding's rule: five significant digits

# Rows a table shows before it leaves out the middle ones.
TABLE_ROWS = 12

STYLE = ("<style>.vorn table{border-collapse:collapse;margin:0.3em 0}"
         ".vorn th,.vorn td{padding:0.1em 0.6em;text-align:right}"
         ".vorn th:first-child,.vorn td.name{text-align:left}"
         ".vorn caption{text-align:left;font-weight:bold}"
         ".vorn .note{color:#8a5a00}</style>")


def escape(text):
    return _html.escape(str(text), quote=True)


def cell(value):
    """A figure as the reprs show it, a name as itself, None as blank."""
    if value is None:
        return ""
    if isinstance(value, float) or hasattr(value, "dtype"):
        value = float(value)
        return "" if math.isnan(value) else escape(_figure(value))
    return escape(value)


def table(caption, headers, rows, names=1):
    """A table whose first ``names`` columns are names; with more than
    TABLE_ROWS rows, the first and last few and a row saying how many are
    left out."""
    rows = list(rows)
    if len(rows) > TABLE_ROWS:
        half = TABLE_ROWS // 2
        left_out = len(rows) - 2 * half
        rows = [*rows[:half], None, *rows[-half:]]
    head = "".join(f"<th>{escape(h)}</th>" for h in headers)
    body = []
    for row in rows:
        if row is None:
            body.append(f'<tr><td class="name" colspan="{len(headers)}">'
                        f"… {left_out} more rows …</td></tr>")
            continue
        cells = "".join(f'<td class="name">{cell(v)}</td>' if i < names else f"<td>{cell(v)}</td>"
                        for i, v in enumerate(row))
        body.append(f"<tr>{cells}</tr>")
    return (f"<table><caption>{escape(caption)}</caption><thead><tr>{head}</tr></thead>"
            f"<tbody>{''.join(body)}</tbody></table>")


def notes(lines):
    return "".join(f'<p class="note">{escape(line)}</p>' for line in lines)


def block(title, *parts):
    return f'<div class="vorn">{STYLE}<p><b>{escape(title)}</b></p>{"".join(parts)}</div>'


def pre(text):
    return f"<pre>{escape(text)}</pre>"


def svg(text):
    """The studio's SVG document, inline: its XML declaration left out."""
    start = text.find("<svg")
    return f"<div>{text[start:] if start >= 0 else text}</div>"


def short(name, width=24):
    name = str(name)
    return name if len(name) <= width else name[:width - 1] + "…"


def model_html(model):
    """A model as a notebook shows it: its stations, its classes and the
    demands of each class at each station (blank where it has none)."""
    from ._vorn import ClassKind, StationKind
    stations = []
    for s in model.stations:
        if s.kind == StationKind.MultiServer:
            detail = f"{s.servers} servers"
        elif s.kind == StationKind.LoadDependent:
            detail = "rates " + ", ".join(_figure(r) for r in s.rates)
        elif s.kind == StationKind.Queue:
            detail = s.discipline.name
        else:
            detail = ""
        stations.append((s.name, s.kind.name, detail))
    classes = [(c.name, c.kind.name,
                c.population if c.kind == ClassKind.Closed else None,
                c.think_time if c.kind == ClassKind.Closed else None,
                c.arrival_rate if c.kind == ClassKind.Open else None, c.priority)
               for c in model.classes]
    names = [c.name for c in model.classes]
    demands = [(s.name, *(model.demand(k, c) if model.has_demand(k, c) else None
                          for c in range(model.class_count)))
               for k, s in enumerate(model.stations)]
    return block(f"Model {model.name!r}",
                 table("Stations", ("station", "kind", ""), stations, names=3),
                 table("Classes", ("class", "kind", "population", "think time", "arrival rate",
                                   "priority"), classes, names=2),
                 table("Demands (visits × service time)", ("station", *names), demands))
