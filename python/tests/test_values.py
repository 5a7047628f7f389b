"""Results as values: every result type read-only, equal to another of the
same figures to the last bit (NaN too) and to no other, pickled and
deep-copied losslessly; figures in dicts that json and pandas take as
dicts; sweeps and grids carrying what a single solve carries."""

import copy
import json
import pickle

import numpy as np
import pytest

import vorn
from conftest import EXAMPLES, two_times_at_two_servers

CENTRAL = EXAMPLES / "central-server.json"
OPEN = EXAMPLES / "open.json"
THREE = EXAMPLES / "three-class.json"


def cautioned():
    """Two CPUs whose classes differ in service time sixteenfold, busy:
    Seidmann's approximation misses the short jobs' figures badly."""
    m = vorn.read_model(EXAMPLES / "multi-server-two-times.json")
    m.set_servers("CPU", 2)
    return m


def values():
    """One of every result type, refused rows and notes among them."""
    return {
        "result": vorn.solve(two_times_at_two_servers()),
        "cautioned result": vorn.solve(cautioned(), "APPROX"),
        "sweep": vorn.sweep(OPEN, "t1", from_=0.1, to=1.5, step=0.2),
        "plain sweep": vorn.sweep(CENTRAL, "users", from_=1, to=5, keep_results=False),
        "grid": vorn.sweep(OPEN, x="t1=0.5..2.5:0.5", y="t2=0.1,0.5"),
        "sizing": vorn.size(CENTRAL, "R(users)<=1.9", servers={"CPU": (1, 3)}),
        "headroom": vorn.headroom(CENTRAL, "R(users)<=2", cls="users"),
    }


@pytest.mark.parametrize("name", list(values()))
def test_every_result_pickles_copies_and_compares_to_the_last_bit(name):
    value = values()[name]
    for back in (pickle.loads(pickle.dumps(value)), copy.deepcopy(value), copy.copy(value),
                 pickle.loads(pickle.dumps(value, protocol=2))):
        assert back == value and hash(back) == hash(value)
        assert type(back) is type(value) and repr(back) == repr(value)
    assert value != values()["result" if name != "result" else "sweep"]
    with pytest.raises(AttributeError):
        value.method = "EXACT"
    with pytest.raises(AttributeError):
        del value.model


def test_equality_sees_the_last_bit_and_the_model():
    m = vorn.read_model(CENTRAL)
    a = vorn.solve(m)
    m.set_think_time("users", m.classes[0].think_time * (1 + 2**-52))
    b = vorn.solve(m)
    assert a.throughput["users"] != b.throughput["users"]  # one bit apart somewhere
    assert a != b
    assert vorn.solve(CENTRAL) == a
    renamed = vorn.read_model(CENTRAL)
    renamed.name = "other"
    assert vorn.solve(renamed) != a  # the same figures of another model
    # A NaN figure is equal to itself: a sweep with refused rows equals its copy.
    s = values()["sweep"]
    assert np.isnan(s.arrays.throughput).any() and pickle.loads(pickle.dumps(s)) == s
    # Every row refused: the copy still keeps (NaN) results, as the sweep does.
    refused = vorn.sweep(OPEN, "t1", values=[50, 60])
    back = pickle.loads(pickle.dumps(refused))
    assert back == refused and back.tables is not None and len(back.refusals) == 2


def test_a_pickled_result_keeps_every_figure_bit_for_bit():
    r = vorn.solve(vorn.read_model(THREE), "LINEARIZER")
    back = pickle.loads(pickle.dumps(r))
    for name in ("utilization", "queue_length", "residence_time", "throughput",
                 "class_throughput", "response_time", "jobs", "station_utilization",
                 "station_queue_length", "station_throughput", "station_residence_time"):
        assert getattr(back.arrays, name).tobytes() == getattr(r.arrays, name).tobytes(), name
    assert (back.passes, back.outer_iterations, back.tolerance_reached.hex()) == \
        (r.passes, r.outer_iterations, r.tolerance_reached.hex())
    assert back.model == r.model and back.model is not r.model


def test_a_pickled_result_keeps_its_cautions():
    r = vorn.solve(cautioned(), "APPROX")
    back = pickle.loads(pickle.dumps(r))
    assert r.per_class["short"].caution.startswith("its service time at station \"CPU\" is ")
    assert [back.per_class[c].caution for c in r.classes] == \
        [r.per_class[c].caution for c in r.classes]


def test_figures_are_dicts_that_json_and_pandas_take():
    pd = pytest.importorskip("pandas")
    r = vorn.solve(EXAMPLES / "two-class.json")
    frame = pd.DataFrame({"X": r.throughput, "R": r.response_time})
    assert list(frame.index) == list(r.classes)  # the class names as the index, figures in it
    assert frame.loc["a", "X"] == r.throughput["a"]
    assert json.loads(json.dumps(r.throughput)) == dict(r.throughput)
    assert json.loads(json.dumps(r.per_class["a"].utilization)) == dict(
        r.per_class["a"].utilization)
    assert json.loads(json.dumps(r.to_dict()))["classes"]["a"]["throughput"] == r.throughput["a"]
    assert isinstance(r.utilization, dict)
    for change in (lambda d: d.__setitem__("a", 1), lambda d: d.pop("a"), lambda d: d.clear(),
                   lambda d: d.update(a=1), lambda d: d.setdefault("z", 1)):
        with pytest.raises(TypeError):
            change(r.throughput)
    assert dict(r.throughput) == r.throughput


def test_the_model_of_a_result_is_the_model_solved():
    m = vorn.read_model(CENTRAL)
    r = vorn.solve(m)
    assert isinstance(r.model, vorn.Model) and r.model == m
    m.set_population("users", 3)
    assert r.model != m  # a copy: later changes to the model leave the result as it was
    s = vorn.sweep(CENTRAL, "users", values=[4, 7])
    row = s.result(1)
    assert row.model.classes[0].population == 7
    assert row == vorn.solve(row.model)


def test_a_sweep_under_auto_says_where_it_changes_method():
    # The exact lattice outgrows a small work budget part way: AUTO goes on by
    # Linearizer, and the rows and notes say so.
    s = vorn.sweep(THREE, "c", values=[1, 14, 27, 40], method="AUTO", work_budget=6000)
    assert s.method == "AUTO"
    assert s.methods == ("EXACT", "EXACT", "LINEARIZER", "LINEARIZER")
    assert s.passes.tolist()[:2] == [0, 0] and (s.passes[2:] > 0).all()
    assert s.notes == ("AUTO changed method along the sweep: EXACT for population of class "
                       "\"c\" 1 to 14; LINEARIZER for population of class \"c\" 27 to 40.",)
    for i in range(4):
        single = s.result(i)
        assert single.method == s.methods[i] and single.passes == s.passes[i]
        assert single == vorn.solve(single.model, "AUTO", work_budget=6000)
    html = s._repr_html_()
    assert html.count("<td class=\"name\">EXACT</td>") == 1
    assert html.count("<td class=\"name\">LINEARIZER</td>") == 1


def test_a_sweep_carries_the_per_class_and_station_figures_of_each_solve():
    s = vorn.sweep(THREE, "a", from_=1, to=6)
    for i in range(len(s)):
        single = s.result(i)
        for name in ("utilization", "queue_length", "residence_time", "throughput"):
            assert s.tables[name][i].tobytes() == getattr(single.arrays, name).tobytes()
        assert s.per_class["b"].utilization["n2"][i] == single.per_class["b"].utilization["n2"]
        assert s.per_class["b"].station_throughput["n2"][i] == \
            single.per_class["b"].station_throughput["n2"]
    plain = vorn.sweep(THREE, "a", from_=1, to=6, keep_results=False)
    assert plain.tables is None and plain.per_class is None
    assert plain.arrays.throughput.tobytes() == s.arrays.throughput.tobytes()
    with pytest.raises(vorn.ModelError, match="keep_results"):
        plain.result(0)


def test_a_grid_is_the_single_solves_of_its_points():
    g = vorn.sweep(CENTRAL, x="users=1..21:5", y=("servers:CPU", [1, 2, 3]))
    assert g.shape == (5, 3) and g.x["name"] == "population" and g.y["name"] == "servers"
    assert g.x["class"] == "users" and g.y["station"] == "CPU"
    np.testing.assert_array_equal(g.x["values"], [1, 6, 11, 16, 21])
    for i, users in enumerate(g.x["values"]):
        for j, servers in enumerate(g.y["values"]):
            m = vorn.read_model(CENTRAL)
            m.set_population("users", users)
            m.set_servers("CPU", int(servers))
            # An exact method either way: a grid walks populations by EXACT, a
            # single solve may take RECAL where it has fewer steps.
            point = g.result(i, j)
            assert point.method in ("EXACT", "RECAL")
            single = vorn.solve(m, point.method)
            assert point == single
            assert g.throughput["users"][i, j] == single.throughput["users"]
            assert g.utilization["CPU"][i, j] == single.utilization["CPU"]
            assert g.tables["queue_length"][i, j].tobytes() == single.arrays.queue_length.tobytes()
    frame = g.to_pandas()
    assert list(frame.columns[:3]) == ["population", "servers", "class"] and len(frame) == 15
    assert frame["refusal"].isna().all()
    assert 'id="target-contour"' in g.to_svg("R(users)", ["R(users)<=2"])
    with pytest.raises(IndexError):
        g.result(5, 0)


def test_a_grid_of_a_saturating_model_keeps_its_refused_points():
    g = vorn.sweep(OPEN, x="t1=0.5..2.5:0.5", y="t2=0.1,0.5")
    assert g.refusals and all(not g.solved[r.index] for r in g.refusals)
    first = g.refusals[0]
    assert first.value == (g.x["values"][first.index // 2], g.y["values"][first.index % 2])
    assert "saturated" in first.message and g.methods[first.index] is None
    assert g.result(first.index // 2, first.index % 2) is None
    # Axes of one parameter under the same name get apart in the frame.
    same = vorn.sweep(EXAMPLES / "two-class.json", x="a=1,2", y="b=1,2")
    assert list(same.to_pandas().columns[:2]) == ["population_x", "population_y"]


@pytest.mark.parametrize("kwargs, message", [
    (dict(x="users=1..3"), "a grid takes both x= and y="),
    (dict(x=3, y="users=1,2"), "x= is an axis as WHAT=VALUES"),
    (dict(x="users=1..3", y="users=1,2"), "same"),
    (dict(x="nobody=1,2", y="servers:CPU=1,2"), "nobody"),
    (dict(x=("users", ["a"]), y="servers:CPU=1,2"), "x= is a sequence of numbers"),
    (dict(x="users=1,2", y="servers:CPU=1,2", values=[1]),
     "x= and y= make a grid, each axis saying what varies and its values: give no values= "
     "with them"),
    (dict(x="users=1,2", y="servers:CPU=1,2", cls="users", demand=True),
     "give no cls=, demand=True with them"),
])
def test_grid_mistakes_name_the_axis(kwargs, message):
    with pytest.raises(vorn.ModelError, match=message):
        vorn.sweep(CENTRAL, **kwargs)


def test_the_all_classes_population_what_if_scales_every_closed_class():
    s = vorn.sweep(THREE, all_classes=True, values=[0.5, 1, 2])
    assert s.parameter == "population_factor" and s.bounds is None
    m = vorn.read_model(THREE)
    doubled = m.copy()
    for c in m.classes:
        doubled.set_population(c.name, 2 * c.population)
    assert s.result(2) == vorn.solve(doubled)
    assert s.result(1) == vorn.solve(m)
    word = vorn.sweep(THREE, parameter="population_factor", values=[0.5, 1, 2])
    assert word == s
    with pytest.raises(vorn.ModelError, match="all_classes=True or parameter="):
        vorn.sweep(THREE, all_classes=True, parameter="demand", values=[1])


def test_the_parameters_name_their_columns():
    names = {row["word"]: row["name"] for row in vorn.parameters()}
    assert names["service time"] == "service_time" and names["arrival rate"] == "arrival_rate"
    assert all(" " not in name for name in names.values())
