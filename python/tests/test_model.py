"""vorn.Model built in code: what it holds, what it refuses, and that every
refusal of the module is a vorn.ModelError carrying the engine's message."""

import copy
import math
import re

import numpy as np
import pytest

import vorn


@pytest.fixture
def model():
    m = vorn.Model("shop")
    m.add_queue("CPU")
    m.add_queue("Disk", vorn.Discipline.PS)
    m.add_delay("Think")
    m.add_multiserver("Pool", 3)
    m.add_load_dependent("LD", [1.0, 1.5, 2.0])
    m.add_closed("users", 10, 4.0)
    m.add_open("web", 0.25)
    return m


def test_stations_and_classes_in_order_added(model):
    assert [s.name for s in model.stations] == ["CPU", "Disk", "Think", "Pool", "LD"]
    assert [s.kind for s in model.stations] == [
        vorn.StationKind.Queue, vorn.StationKind.Queue, vorn.StationKind.Delay,
        vorn.StationKind.MultiServer, vorn.StationKind.LoadDependent]
    assert model.stations[1].discipline == vorn.Discipline.PS
    assert model.stations[3].servers == 3
    assert model.stations[4].rates == [1.0, 1.5, 2.0]
    users, web = model.classes
    assert (users.name, users.kind, users.population, users.think_time) == \
        ("users", vorn.ClassKind.Closed, 10, 4.0)
    assert (web.name, web.kind, web.arrival_rate) == ("web", vorn.ClassKind.Open, 0.25)
    assert model.station_index("Pool") == 3 and model.class_index("web") == 1
    assert (model.station_count, model.class_count) == (5, 2)


def test_add_returns_the_index(model):
    assert model.add_queue("Net", "LCFS_PR") == 5
    assert model.stations[5].discipline == vorn.Discipline.LCFS_PR
    assert model.add_closed("batch", 2) == 2
    assert model.classes[2].think_time == 0


def test_demand_and_visits_by_name_or_index(model):
    model.set_demand("CPU", "users", 0.3)
    model.set_visits(1, 0, 4, 0.05)
    assert model.demand(0, 0) == 0.3 and model.visits(0, 0) == 1
    assert model.visits(1, 0) == 4 and model.service_time(1, 0) == 0.05
    assert math.isclose(model.demand(1, 0), 0.2)
    assert not model.has_demand(2, 0)
    model.set_demand("CPU", "users", 0.5)  # a later call replaces the earlier
    assert model.demand(0, 0) == 0.5


def test_what_if_mutators(model):
    model.set_visits("Disk", "users", 4, 0.05)
    model.set_population(0, 20)
    model.set_think_time(0, 1.5)
    model.set_arrival_rate(1, 0.5)
    model.set_servers(0, 2)
    model.set_rates(1, [1.0, 2.0])
    model.set_service_time(1, 0, 0.1)
    assert model.classes[0].population == 20 and model.classes[0].think_time == 1.5
    assert model.classes[1].arrival_rate == 0.5
    assert model.stations[0].kind == vorn.StationKind.MultiServer
    assert model.stations[1].kind == vorn.StationKind.LoadDependent
    assert model.visits(1, 0) == 4 and model.service_time(1, 0) == 0.1


# Each method that takes a station or a class: its arguments by name, the
# same by index, and what it reads or changes.
BY_NAME_OR_INDEX = [
    ("set_population", ("users", 20), (0, 20), lambda m: m.classes[0].population, 20),
    ("set_think_time", ("users", 1.5), (0, 1.5), lambda m: m.classes[0].think_time, 1.5),
    ("set_arrival_rate", ("web", 0.5), (1, 0.5), lambda m: m.classes[1].arrival_rate, 0.5),
    ("set_servers", ("Pool", 5), (3, 5), lambda m: m.stations[3].servers, 5),
    ("set_rates", ("Pool", [1.0, 2.0]), (3, [1.0, 2.0]), lambda m: m.stations[3].rates,
     [1.0, 2.0]),
    ("set_service_time", ("Disk", "users", 0.1), (1, 0, 0.1),
     lambda m: (m.visits(1, 0), m.service_time(1, 0)), (4, 0.1)),
    ("set_demand", ("Pool", "web", 0.7), (3, 1, 0.7), lambda m: m.demand(3, 1), 0.7),
    ("set_visits", ("LD", "users", 3, 0.2), (4, 0, 3, 0.2),
     lambda m: (m.visits(4, 0), m.service_time(4, 0)), (3, 0.2)),
    ("demand", ("Disk", "users"), (1, 0), None, 0.2),
    ("visits", ("Disk", "users"), (1, 0), None, 4),
    ("service_time", ("Disk", "users"), (1, 0), None, 0.05),
    ("has_demand", ("Disk", "web"), (1, 1), None, False),
]


def with_disk_visits(model):
    model.set_visits("Disk", "users", 4, 0.05)
    return model


def call_with(model, method, args, figure):
    """The method's answer, or what it changed when it answers nothing."""
    answer = getattr(model, method)(*args)
    return answer if figure is None else figure(model)


@pytest.mark.parametrize("method, names, indexes, figure, want", BY_NAME_OR_INDEX,
                         ids=[case[0] for case in BY_NAME_OR_INDEX])
def test_stations_and_classes_by_name_or_index(model, method, names, indexes, figure, want):
    with_disk_visits(model)
    by_name, by_index, mixed = model.copy(), model.copy(), model.copy()
    got = call_with(by_name, method, names, figure)
    assert got == pytest.approx(want)
    assert call_with(by_index, method, indexes, figure) == got
    assert by_name.to_json() == by_index.to_json()
    if isinstance(names[1], str):  # a station and a class: one by name, one by index
        assert call_with(mixed, method, (names[0], indexes[1], *names[2:]), figure) == got


@pytest.mark.parametrize("call, message", [
    (lambda m: m.set_population("nobody", 1), "unknown class \"nobody\""),
    (lambda m: m.set_population("0", 1), "unknown class \"0\""),
    (lambda m: m.set_think_time(7, 1), "class index 7 is out of range"),
    (lambda m: m.set_servers("Nowhere", 2), "unknown station \"Nowhere\""),
    (lambda m: m.set_rates(5, [1.0]), "station index 5 is out of range"),
    (lambda m: m.set_service_time("CPU", "nobody", 1), "unknown class \"nobody\""),
    (lambda m: m.demand("Nowhere", 0), "unknown station \"Nowhere\""),
    (lambda m: m.set_arrival_rate("users", 1), "class \"users\" is closed"),
])
def test_unknown_names_and_indexes_are_model_errors(model, call, message):
    with pytest.raises(vorn.ModelError, match=message):
        call(model)


# Servers are set at a queue or a multi-server station only, refused in
# the words a sweep of them uses.
@pytest.mark.parametrize("station, message", [
    ("Think", 'station "Think" is a delay station: it has no servers to vary'),
    ("LD", 'station "LD" is load-dependent: its rates, not servers, set its speed'),
])
def test_set_servers_refuses_a_delay_and_a_load_dependent_station(model, station, message):
    before = model.to_json()
    with pytest.raises(vorn.ModelError, match=f"^{re.escape(message)}$"):
        model.set_servers(station, 2)
    assert model.to_json() == before


def test_set_servers_keeps_a_priority_station_at_one_server(model):
    model.add_preemptive_resume("P")
    model.set_servers("P", 1)
    assert model.stations[5].kind == vorn.StationKind.PreemptiveResume
    with pytest.raises(vorn.ModelError,
                       match='^station "P": a preemptive-resume priority station has one '
                             'server, not 2$'):
        model.set_servers("P", 2)


@pytest.mark.parametrize("call", [
    lambda m: m.set_population(0.0, 1),
    lambda m: m.set_servers(None, 2),
    lambda m: m.set_demand(["CPU"], "users", 1),
    lambda m: m.set_think_time(-1, 1),
])
def test_neither_a_name_nor_an_index_is_a_type_error(model, call):
    with pytest.raises(vorn.ArgumentError, match=r"^Model\.set_\w+ takes \((station|cls): "
                                                 r"Union\[int, str\], .*\), not \(") as raised:
        call(model)
    assert isinstance(raised.value, TypeError) and isinstance(raised.value, vorn.ModelError)


def test_numpy_integers_are_indexes(model):
    model.set_population(np.int64(0), 7)
    model.set_demand(np.arange(5)[3], np.int32(1), 0.4)
    assert model.classes[0].population == 7 and model.demand(3, 1) == 0.4


def test_name_and_copies(model):
    model.name = "renamed"
    twin = model.copy()
    deep = copy.deepcopy(model)
    model.set_population(0, 99)
    assert twin.name == deep.name == "renamed"
    assert twin.classes[0].population == deep.classes[0].population == 10
    assert "renamed" in repr(model)


REFUSALS = [
    (lambda m: m.add_queue("CPU"), "station \"CPU\" already exists"),
    (lambda m: m.add_closed("users", 1), "class \"users\" already exists"),
    (lambda m: m.add_closed("more", -1), "population must be a finite number >= 0, not -1"),
    (lambda m: m.add_closed("more", math.nan), "population must be a finite number >= 0, not nan"),
    (lambda m: m.add_open("more", math.inf), "more"),
    (lambda m: m.add_multiserver("M", 0), "servers must be at least 1, not 0"),
    (lambda m: m.add_queue("Q", "RR"), "unknown discipline \"RR\" (FCFS, PS or LCFS_PR)"),
    (lambda m: m.set_demand("Nowhere", "users", 1), "unknown station \"Nowhere\""),
    (lambda m: m.set_demand("CPU", "nobody", 1), "nobody"),
    (lambda m: m.set_demand(9, 0, 1), "station index 9 is out of range"),
    (lambda m: m.set_demand("CPU", "users", -1),
     "station \"CPU\", class \"users\": demand must be a finite number >= 0, not -1"),
    (lambda m: m.station_index("Nowhere"), "unknown station \"Nowhere\""),
    (lambda m: m.validate(), "has no demand at any station"),
    (lambda m: vorn.solve(m), "has no demand at any station"),
]


@pytest.mark.parametrize("call, message", REFUSALS)
def test_refusals_raise_model_error_with_the_engine_message(model, call, message):
    with pytest.raises(vorn.ModelError, match=message.replace("(", r"\(").replace(")", r"\)")):
        call(model)


def test_model_error_is_a_value_error_of_the_vorn_module():
    assert issubclass(vorn.ModelError, ValueError)
    assert vorn.ModelError.__module__ == "vorn"


def single_queue(population=3):
    m = vorn.Model("one queue")
    m.add_queue("CPU")
    m.add_closed("u", population, 1)
    m.set_demand("CPU", "u", 1)
    return m


@pytest.mark.parametrize("kwargs, message", [
    (dict(method="FOO"), "method=: unknown method \"FOO\" (AUTO, EXACT, RECAL, APPROX, "
     "LINEARIZER, SCA, CL, PRIO-ARRIVAL, MARKOV or CANON)"),
    (dict(method="APPROX", tolerance=1e-12, max_passes=1), "reached its cap of 1 passes"),
    (dict(method="EXACT", memory_budget=1), "more than the memory budget of 1 bytes"),
    (dict(method="EXACT", work_budget=3), "needs 4 population vectors and 4 steps, more than "
     "the work budget of 3 steps"),
])
def test_solve_refusals(kwargs, message):
    with pytest.raises(vorn.ModelError, match=message.replace("(", r"\(").replace(")", r"\)")):
        vorn.solve(single_queue(), **kwargs)


def test_exact_refuses_a_fractional_population_that_auto_solves_approximately():
    m = single_queue(2.5)
    with pytest.raises(vorn.ModelError, match="not a whole number"):
        vorn.solve(m, "EXACT")
    assert vorn.solve(m).method in ("APPROX", "LINEARIZER")


def test_a_refused_solve_leaves_the_interpreter_usable():
    for _ in range(3):
        with pytest.raises(vorn.ModelError):
            vorn.solve(single_queue(), "EXACT", memory_budget=1)
    # Exact MVA by hand: R(3) = 1 + Q(2) = 2.2, X(3) = 3 / (2.2 + 1).
    result = vorn.solve(single_queue())
    assert math.isclose(result.response_time["u"], 2.2, rel_tol=1e-12)
    assert math.isclose(result.throughput["u"], 0.9375, rel_tol=1e-12)


def test_not_a_model_is_a_type_error():
    with pytest.raises(TypeError, match="^model= is a vorn.Model, a dict in the model-file schema "
                                        "or a model file's path, not 42$"):
        vorn.solve(42)


def test_exact_cost_counts_the_population_lattice():
    m = single_queue(3)
    assert vorn.exact_cost(m).vectors == 4
    m.add_closed("v", 5)
    m.set_demand("CPU", "v", 1)
    cost = vorn.exact_cost(m)
    # At every vector two classes' residence times at the one station.
    assert cost.vectors == 4 * 6 and cost.bytes > 0 and cost.steps == 4 * 6 * 2


def test_recal_counts_its_constants_and_solves_to_the_exact_figures():
    m = vorn.Model("eight classes")
    m.add_queue("CPU")
    m.add_queue("Disk")
    for c in range(8):
        m.add_closed(f"c{c}", 3, 1)
        m.set_demand("CPU", f"c{c}", 0.1)
        m.set_demand("Disk", f"c{c}", 0.05 * (c + 1))
    cost = vorn.recal_cost(m)
    # Vectors of extra jobs at the two stations, up to all 24 jobs: C(26, 2).
    assert cost.vectors == 325 and cost.steps < vorn.exact_cost(m).steps
    recal, walk = vorn.solve(m, "RECAL"), vorn.solve(m, "EXACT")
    assert recal.method == "RECAL" and vorn.solve(m).method == "RECAL"
    for c in range(8):
        assert math.isclose(recal.throughput[f"c{c}"], walk.throughput[f"c{c}"], rel_tol=1e-12)


def test_a_lattice_over_the_work_budget_is_solved_approximately_by_auto():
    m = single_queue(1e12)
    with pytest.raises(vorn.ModelError, match="1000000000001 steps, more than the work budget"):
        vorn.solve(m, "EXACT")
    assert vorn.solve(m).method == "LINEARIZER"
    # Within a larger budget AUTO still keeps to exact solves of a second.
    assert vorn.solve(m, work_budget=2 * 10**12).method == "LINEARIZER"
    assert vorn.solve(single_queue(), work_budget=3).method == "LINEARIZER"
    assert vorn.solve(single_queue(), work_budget=4).method == "EXACT"


def test_version():
    assert re.fullmatch(r"\d+\.\d+\.\d+", vorn.__version__)
