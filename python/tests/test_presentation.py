"""What the module shows of itself: a docstring for every public name and
method, figures in the repr of results and bounds, and dir(vorn) without
the names it imports."""

import inspect
import re

import pytest

import vorn
from conftest import two_times_at_two_servers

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


def test_a_result_shows_its_figures():
    r = vorn.solve(central_server(), "EXACT")
    assert repr(r) == (
        f"<vorn.Result 'Central server' by EXACT: users X={short(r.throughput['users'])} "
        f"R={short(r.response_time['users'])}; "
        f"CPU U={short(r.utilization['CPU'])} Q={short(r.queue_length['CPU'])}, "
        f"Disk U={short(r.utilization['Disk'])} Q={short(r.queue_length['Disk'])}>")
    figures = r.per_class["users"]
    assert repr(figures).startswith(
        f"<vorn.ClassFigures 'users': X={short(figures.throughput)} "
        f"R={short(figures.response_time)} N={short(figures.jobs)}; "
        f"CPU U={short(figures.utilization['CPU'])}")


def test_a_result_says_what_is_approximate():
    assert repr(vorn.solve(two_times_at_two_servers(), "APPROX")).endswith(
        "; approximate: station \"M\": 2 servers whose classes differ in service time, "
        "by Seidmann's approximation>")
    assert "approximate" not in repr(vorn.solve(central_server()))


@pytest.mark.parametrize("count, shown, more", [(3, 3, None), (4, 3, 1), (40, 3, 37)])
def test_a_result_of_many_classes_lists_the_first_few(count, shown, more):
    text = repr(vorn.solve(many_classes(count), "APPROX"))
    assert [f"c{c} X=" in text for c in range(count)] == [c < shown for c in range(count)]
    assert ("S2 U=" in text, "S3 U=" in text) == (True, False)
    assert text.count("... ") == (1 if more is None else 2)
    if more is not None:
        assert f"... {more} more;" in text
    assert "... 2 more>" in text  # five stations, three shown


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
    cost = vorn.exact_cost(central_server())
    assert repr(cost) == f"<vorn.ExactCost: 4 vectors, {cost.bytes:.0f} bytes, " \
        f"{cost.steps:.0f} steps>"


def test_dir_shows_only_the_modules_own_names():
    names = set(dir(vorn))
    assert not names & {"json", "os", "np", "MappingProxyType", "_vorn", "_ModuleType"}
    assert set(vorn.__all__) <= names
    assert {n for n in names if not n.startswith("_")} == set(vorn.__all__)
    assert "__version__" in names and "_load" in names


def test_star_import_gives_the_public_names():
    scope = {}
    exec("from vorn import *", scope)
    assert set(scope) - {"__builtins__"} == set(vorn.__all__)
