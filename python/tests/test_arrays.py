"""Models from and to arrays: demands or service times and visits,
populations, think times, rates, servers and kinds as arrays make the
model built call by call; the demand matrix; stations and classes
removed; visits from a routing matrix by the traffic equations."""

import numpy as np
import pytest

import vorn
from conftest import EXAMPLES


def built_by_calls():
    m = vorn.Model("mixed")
    m.add_queue("CPU")
    m.add_multiserver("Disks", 3)
    m.add_delay("Think")
    m.add_load_dependent("Link", [1, 1.5, 1.8])
    m.add_closed("batch", 4)
    m.add_closed("users", 6, 2.5)
    m.add_open("web", 0.2)
    m.set_visits("CPU", "batch", 3, 0.05)
    m.set_visits("Disks", "batch", 2, 0.1)
    m.set_visits("CPU", "users", 1, 0.2)
    m.set_visits("Think", "users", 1, 1.0)
    m.set_visits("Link", "users", 4, 0.02)
    m.set_visits("CPU", "web", 1, 0.3)
    m.set_visits("Disks", "web", 5, 0.04)
    return m


ARRAYS = dict(
    service_times=[[0.05, 0.1, 0, 0], [0.2, 0, 1.0, 0.02], [0.3, 0.04, 0, 0]],
    visits=[[3, 2, 0, 0], [1, 0, 1, 4], [1, 5, 0, 0]],
    populations=[4, 6, 0], think_times=[0, 2.5, 0], arrival_rates=[0, 0, 0.2],
    servers=[1, 3, np.inf, 1], kinds=[None, None, None, "load_dependent"],
    rates={"Link": [1, 1.5, 1.8]}, stations=["CPU", "Disks", "Think", "Link"],
    classes=["batch", "users", "web"], name="mixed")


def test_arrays_make_the_model_built_call_by_call():
    m = vorn.Model.from_arrays(**ARRAYS)
    assert m == built_by_calls()
    assert vorn.solve(m) == vorn.solve(built_by_calls())


def test_a_model_goes_to_arrays_and_back():
    for model in (built_by_calls(), *map(vorn.read_model, sorted(EXAMPLES.glob("*.json")))):
        arrays = model.to_arrays()
        back = vorn.Model.from_arrays(
            service_times=arrays["service_times"], visits=arrays["visits"],
            **{k: arrays[k] for k in ("populations", "think_times", "arrival_rates", "servers",
                                      "kinds", "rates", "disciplines", "stations", "classes",
                                      "priorities")},
            name=model.name)
        assert back == model and vorn.solve(back) == vorn.solve(model), model.name


def test_demands_alone_and_the_demand_matrix():
    D = np.array([[0.2, 0.5, 0.0], [0.1, 0.0, 0.4]])
    m = vorn.Model.from_arrays(D, populations=[3, 2], think_times=[1, 0], servers=[1, 2, 0])
    assert [s.kind for s in m.stations] == [vorn.StationKind.Queue, vorn.StationKind.MultiServer,
                                            vorn.StationKind.Delay]
    assert [s.name for s in m.stations] == ["S1", "S2", "S3"]
    assert [c.name for c in m.classes] == ["C1", "C2"]
    assert m.demands.tobytes() == D.tobytes()
    assert not m.has_demand("S3", "C1") and m.has_demand("S1", "C1")
    one = vorn.Model.from_arrays([0.2, 0.5], populations=[3])  # one class: a row
    assert one.demands.shape == (1, 2)
    assert built_by_calls().demands[0].tolist() == [3 * 0.05, 2 * 0.1, 0, 0]


@pytest.mark.parametrize("kwargs, message", [
    (dict(), "give demands= or service_times="),
    (dict(demands=[[1]], service_times=[[1]]), "give demands= or service_times="),
    (dict(demands=[[1]], visits=[[1]]), "visits= goes with service_times="),
    (dict(service_times=[[1, 2]], visits=[[1]]), r"visits= is 1 x 2 \(classes x stations\), "
                                                  "not 1 x 1"),
    (dict(demands=[[[1]]]), "demands= is classes x stations, not of 3 dimensions"),
    (dict(demands=[["a"]]), "demands= is an array of numbers"),
    (dict(demands=[[1, 2]], servers=[1]), "servers= holds 1 numbers for 2"),
    (dict(demands=[[1]], populations=[1], arrival_rates=[1]), "a class is closed or open"),
    (dict(demands=[[1]], servers=[2.5]), "has 2.5 servers"),
    (dict(demands=[[1]], kinds=["fast"]), 'kinds=: station "S1" has kind "fast"'),
    (dict(demands=[[1]], kinds=["load_dependent"]), "has no rates"),
    (dict(demands=[[1]], classes=["a", "b"]), "classes= holds 2 names for 1"),
    (dict(demands=[[-1]], populations=[1]), "demand"),
])
def test_mistakes_name_the_argument(kwargs, message):
    with pytest.raises(vorn.ModelError, match=message):
        vorn.Model.from_arrays(**kwargs)


def test_a_station_or_class_removed_leaves_the_model_without_it():
    m = built_by_calls()
    m.remove_station("Link")
    m.remove_class(0)
    want = built_by_calls().to_arrays()
    back = vorn.Model.from_arrays(
        service_times=np.delete(np.delete(want["service_times"], 3, 1), 0, 0),
        visits=np.delete(np.delete(want["visits"], 3, 1), 0, 0),
        populations=want["populations"][1:], think_times=want["think_times"][1:],
        arrival_rates=want["arrival_rates"][1:], servers=want["servers"][:3],
        stations=want["stations"][:3], classes=want["classes"][1:], name="mixed")
    assert m == back
    with pytest.raises(vorn.ModelError, match='unknown station "Link"'):
        m.remove_station("Link")


def test_visits_from_a_routing_matrix_solve_the_traffic_equations():
    # A central server: CPU to Disk1 0.3, to Disk2 0.2, back to the terminals 0.5.
    P = [[0, 0.3, 0.2, 0.5], [1, 0, 0, 0], [1, 0, 0, 0], [1, 0, 0, 0]]
    v = vorn.visits_from_routing(P, reference=3)
    np.testing.assert_allclose(v, [2, 0.6, 0.4, 1], rtol=1e-14)
    np.testing.assert_allclose(v @ np.array(P), v, rtol=1e-14)  # v = v P
    # Open: half the arrivals start at each queue; a tenth of A's output loops back.
    P_open = [[0.1, 0.4], [0, 0]]
    v_open = vorn.visits_from_routing(P_open, arrivals=[0.5, 0.5])
    np.testing.assert_allclose(v_open, [0.5 / 0.9, 0.5 + 0.4 * 0.5 / 0.9], rtol=1e-14)


@pytest.mark.parametrize("kwargs, message", [
    (dict(routing=[[0.5, 0.5]]), "square matrix"),
    (dict(routing=[[0, 1.5], [1, 0]]), "probabilities, each from 0 to 1"),
    (dict(routing=[[0, 0.5], [1, 0]]), "sums to 1"),
    (dict(routing=[[0, 1], [1, 0]], reference=2), "reference= is a station's index from 0 to 1"),
    (dict(routing=[[0, 1, 0], [1, 0, 0], [0, 0, 1]]), "no single solution"),
    (dict(routing=[[0, 1], [1, 0]], arrivals=[1, 0]), "no single solution"),
    (dict(routing=[[0, 0], [0, 0]], arrivals=[0.5, 0.4]), "summing to 1"),
])
def test_routing_mistakes_are_refused(kwargs, message):
    with pytest.raises(vorn.ModelError, match=message):
        vorn.visits_from_routing(**kwargs)
