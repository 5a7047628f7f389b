"""What the module shows of itself: a docstring for every public name and
method, figures in the repr of results and bounds, and dir(vorn) without
the names it imports."""

import inspect
import re

import pytest

import vorn
from conftest import EXAMPLES, two_times_at_two_servers

PUBLIC_TYPES = [getattr(vorn, name) for name in vorn.__all__
                if inspect.isclass(getattr(vorn, name))]


def own_text(doc):
    """A docstring without the signature line pybind puts first."""
    lines = (doc or "").strip().splitlines()
    if lines and re.match(r"\w+\(.*\)( -> .*)?$", lines[0]):
        lines = lines[1:]
    return "\n".join(lines).strip()


def public_members(cls):
    if issubclass(cls, BaseException) or hasattr(cls, "__members__"):
        return []  # exceptions and enums: what they have is Python's and pybind's
    return [(name, member) for name, member in vars(cls).items() if not name.startswith("_")]


@pytest.mark.parametrize("name", vorn.__all__)
def test_every_public_name_says_what_it_is(name):
    assert own_text(getattr(vorn, name).__doc__), f"vorn.{name} has no docstring"


@pytest.mark.parametrize("cls", PUBLIC_TYPES, ids=lambda cls: cls.__name__)
def test_every_public_method_and_property_says_what_it_is(cls):
    undocumented = [name for name, member in public_members(cls) if not own_text(member.__doc__)]
    assert undocumented == []


def test_help_shows_the_text_and_the_arguments():
    text = inspect.getdoc(vorn.Model.set_population)
    assert "cls: Union[int, str]" in text and "a name or an index" in text
    assert "Solves ``model``" in inspect.getdoc(vorn.solve)


def central_server():
    m = vorn.Model("Central server")
    m.add_queue("CPU")
    m.add_queue("Disk")
    m.add_closed("users", 3, 1.0)
    m.set_demand("CPU", "users", 0.2)
    m.set_demand("Disk", "users", 0.5)
    return m


def many_classes(count):
    m = vorn.Model("crowd")
    for k in range(5):
        m.add_queue(f"S{k}")
    for c in range(count):
        m.add_closed(f"c{c}", 1)
        for k in range(5):
            m.set_demand(k, c, 0.1 * (k + 1))
    return m


def short(value):
    return f"{value:.5g}"


def test_a_result_shows_its_figures_in_one_line():
    r = vorn.solve(central_server(), "EXACT")
    assert repr(r) == (
        f"<vorn.Result 'Central server' by EXACT: 1 class, 2 stations; 'users' "
        f"X={short(r.throughput['users'])} R={short(r.response_time['users'])}>")
    figures = r.per_class["users"]
    assert repr(figures) == (
        f"<vorn.ClassFigures 'users': X={short(figures.throughput)} "
        f"R={short(figures.response_time)} N={short(figures.jobs)}, 2 stations>")


def test_a_result_says_what_is_approximate():
    r = vorn.solve(two_times_at_two_servers(), "APPROX")
    assert repr(r).endswith("; approximate>")
    assert r.notes[-1] == ("Approximate: station \"M\": 2 servers whose classes differ in "
                           "service time, by Seidmann's approximation")
    assert "approximate" not in repr(vorn.solve(central_server()))
    assert vorn.solve(central_server(), "EXACT").notes == ("Solved by EXACT.",)
    linearizer = vorn.solve(central_server(), "LINEARIZER")
    assert linearizer.notes[0].startswith(
        f"Solved by LINEARIZER in {linearizer.passes} passes over "
        f"{linearizer.outer_iterations} rounds (last relative change ")


@pytest.mark.parametrize("count", [1, 4, 40, 400])
def test_a_repr_fits_a_line_whatever_the_size(count):
    m = many_classes(count)
    m.name = "a model whose name runs on and on past any line"
    r = vorn.solve(m, "APPROX")
    s = vorn.sweep(m, cls="c0", values=[1, 2])
    for value in (r, r.per_class["c0"], s, m):
        assert "\n" not in repr(value) and len(repr(value)) <= 110, repr(value)
    assert f"{count} class" in repr(r) and "5 stations" in repr(r)


def unescaped(html):
    for entity, text in (("&#x27;", "'"), ("&quot;", '"'), ("&lt;", "<"), ("&gt;", ">"),
                         ("&amp;", "&")):
        html = html.replace(entity, text)
    return html


def test_a_result_in_a_notebook_shows_every_table_and_note():
    r = vorn.solve(two_times_at_two_servers())
    html = r._repr_html_()
    for caption in ("Classes", "Stations", "Stations × classes"):
        assert f"<caption>{caption}</caption>" in html
    for note in r.notes:
        assert note in unescaped(html)
    # Two classes at one station: a row per pair, each figure as the repr shows it.
    assert html.count("<tr>") == 1 + 2 + 1 + 1 + 1 + 2
    assert f"<td>{short(r.arrays.utilization[1, 0])}</td>" in html


def test_names_in_the_html_are_escaped():
    m = vorn.Model("<b>x</b>")
    m.add_queue("<script>")
    m.add_closed("a&b", 1)
    m.set_demand(0, 0, 1)
    for html in (vorn.solve(m)._repr_html_(),
                 vorn.sweep(m, cls="a&b", values=[1, 2])._repr_html_()):
        assert "<script>" not in html and "<b>x" not in html
        assert "&lt;script&gt;" in html and "a&amp;b" in html


def test_bounds_show_their_figures():
    m = central_server()
    m.add_open("web", 0.1)
    m.set_demand("CPU", "web", 0.5)
    users, web = vorn.bounds(m)["users"], vorn.bounds(m)["web"]
    assert repr(users) == (
        f"<vorn.ClassBounds 'users': X in [{short(users.throughput_lower)}, "
        f"{short(users.throughput_upper)}], R in [{short(users.response_lower)}, "
        f"{short(users.response_upper)}], N*={short(users.optimal_population)}>")
    assert repr(web) == "<vorn.ClassBounds 'web': X in [0, 2], R in [0.5, inf], saturation rate 2>"


def test_an_exact_cost_shows_whole_counts():
    assert repr(vorn.exact_cost(EXAMPLES / "open.json")) == \
        "<vorn.ExactCost: 1 vector, 32 bytes, 0 steps>"
    cost = vorn.exact_cost(central_server())
    assert repr(cost) == f"<vorn.ExactCost: 4 vectors, {cost.bytes:.0f} bytes, " \
        f"{cost.steps:.0f} steps>"


def test_dir_shows_only_the_modules_own_names():
    names = set(dir(vorn))
    assert not names & {"json", "os", "np", "MappingProxyType", "_vorn", "_ModuleType", "_checks",
                        "_html"}
    assert set(vorn.__all__) <= names
    assert {n for n in names if not n.startswith("_")} == set(vorn.__all__)
    assert "__version__" in names and "_load" in names


def test_star_import_gives_the_public_names():
    scope = {}
    exec("from vorn import *", scope)
    assert set(scope) - {"__builtins__"} == set(vorn.__all__)
