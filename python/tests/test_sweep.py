"""vorn.sweep: every parameter vorn sweep varies, rows equal to single
solves, refused points kept as marked rows, threads, and the range and
what-if refusals as ModelError."""

import json
import math
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import vorn
from conftest import EXAMPLES

CENTRAL = EXAMPLES / "central-server.json"
TWO_CLASS = EXAMPLES / "two-class.json"
OPEN = EXAMPLES / "open.json"


def solve_each(model, change, values, method=None):
    """Single solves of copies of ``model`` changed by ``change(m, v)``."""
    results = []
    for v in values:
        m = model.copy()
        change(m, v)
        results.append(vorn.solve(m, method))
    return results


def assert_rows_match(sweep, singles):
    assert len(sweep) == len(singles)
    for i, single in enumerate(singles):
        for cls in sweep.classes:
            assert sweep.throughput[cls][i] == single.throughput[cls]
            if single.throughput[cls] == 0:  # no jobs: no response time in the row
                assert math.isnan(sweep.response_time[cls][i])
            else:
                assert sweep.response_time[cls][i] == single.response_time[cls]
            assert sweep.jobs[cls][i] == single.jobs[cls]
        for station in sweep.stations:
            assert sweep.utilization[station][i] == single.utilization[station]
            assert sweep.queue_length[station][i] == single.queue_length[station]


def test_population_rows_are_single_solves_with_bounds():
    model = vorn.read_model(CENTRAL)
    sweep = vorn.sweep(CENTRAL, "users", from_=1, to=40)
    assert sweep.parameter == "population"
    np.testing.assert_array_equal(sweep.values, np.arange(1, 41))
    assert sweep.solved.all() and sweep.refusals == ()
    assert_rows_match(sweep, solve_each(model, lambda m, n: m.set_population(0, n),
                                        range(1, 41), "EXACT"))
    assert sweep.bounds["class"] == "users"
    for n, upper in zip(range(1, 41), sweep.bounds["throughput_upper"]):
        m = model.copy()
        m.set_population(0, n)
        assert upper == vorn.bounds(m)["users"].throughput_upper


def test_think_time_rows_are_single_solves_with_that_think_time():
    model = vorn.read_model(CENTRAL)
    values = [0, 0.5, 2, 8]
    sweep = vorn.sweep(CENTRAL, think="users", values=values)
    assert sweep.parameter == "think_time"
    assert_rows_match(sweep, solve_each(model, lambda m, z: m.set_think_time("users", z), values,
                                        "EXACT"))
    assert sweep.bounds["class"] == "users"


def test_rows_are_read_only():
    sweep = vorn.sweep(CENTRAL, "users", from_=1, to=3)
    for array in (sweep.values, sweep.throughput["users"], sweep.utilization["CPU"],
                  sweep.arrays.queue_length, sweep.bounds["throughput_upper"], sweep.solved):
        with pytest.raises(ValueError):
            array[0] = 0


def test_step_and_explicit_values():
    by_step = vorn.sweep(CENTRAL, "users", from_=2, to=20, step=6)
    np.testing.assert_array_equal(by_step.values, [2, 8, 14, 20])
    by_values = vorn.sweep(CENTRAL, "users", values=[2, 8, 14, 20])
    np.testing.assert_array_equal(by_values.arrays.throughput, by_step.arrays.throughput)


def test_service_time_demand_servers_and_mix():
    model = vorn.read_model(TWO_CLASS)
    n0, a, b = model.station_index("n0"), model.class_index("a"), model.class_index("b")

    service = vorn.sweep(TWO_CLASS, "a", station="n0", from_=0.1, to=0.5, step=0.1)
    # The model file's words name the same sweep.
    assert vorn.sweep(TWO_CLASS, stream="a", node="n0", from_=0.1, to=0.5,
                      step=0.1).throughput["a"].tolist() == service.throughput["a"].tolist()
    assert service.parameter == "service_time" and len(service) == 5
    assert_rows_match(service, solve_each(model, lambda m, v: m.set_service_time(n0, a, v),
                                          service.values.tolist()))

    demand = vorn.sweep(TWO_CLASS, "a", node="n0", demand=True, values=[0.2, 0.4])
    assert demand.parameter == "demand"
    assert_rows_match(demand, solve_each(model, lambda m, v: m.set_demand(n0, a, v), [0.2, 0.4]))

    central = vorn.read_model(CENTRAL)
    servers = vorn.sweep(central, servers="Disk1", from_=1, to=3)
    assert servers.parameter == "servers" and servers.bounds is None
    disk1 = central.station_index("Disk1")
    assert_rows_match(servers, solve_each(central, lambda m, v: m.set_servers(disk1, int(v)),
                                          [1, 2, 3]))

    mix = vorn.sweep(TWO_CLASS, mix="a,b", total=6)
    assert mix.parameter == "beta" and mix.bounds is None
    np.testing.assert_allclose(mix.values, np.arange(7) / 6, rtol=1e-14)

    def split(m, beta):
        m.set_population(a, round(beta * 6))
        m.set_population(b, 6 - round(beta * 6))
    assert_rows_match(mix, solve_each(model, split, mix.values.tolist()))
    same = vorn.sweep(TWO_CLASS, mix=("a", "b"), total=6)
    np.testing.assert_array_equal(same.arrays.queue_length, mix.arrays.queue_length)


def test_rows_say_what_is_approximate():
    sweep = vorn.sweep(EXAMPLES / "multi-server-two-times.json", servers="CPU", from_=1, to=3)
    note = ("station \"CPU\": {} servers whose classes differ in service time, "
            "by Seidmann's approximation")
    assert [notes[:1] for notes in sweep.approximations] == [(), (note.format(2),), (note.format(3),)]
    # At 2 servers the station is 83 % busy and the two classes' service
    # times far apart: both are cautioned; at 3 it is not as busy.
    assert [n.split(":")[0] for n in sweep.approximations[1][1:]] == ['class "short"', 'class "long"']
    assert sweep.approximations[2][1:] == ()
    assert vorn.sweep(CENTRAL, "users", from_=1, to=2).approximations == ((), ())


def test_saturated_points_are_marked_rows_and_the_sweep_goes_on():
    sweep = vorn.sweep(OPEN, "t1", from_=0.1, to=1.5, step=0.1)
    assert sweep.parameter == "arrival_rate"
    refused = ~sweep.solved
    assert refused.any() and sweep.solved.any()
    first = int(np.argmax(refused))
    assert refused[first:].all()  # from saturation on, every point
    assert [r.index for r in sweep.refusals] == np.flatnonzero(refused).tolist()
    for i, value, message in sweep.refusals:
        assert "saturated" in message and value == sweep.values[i]
        assert math.isnan(sweep.throughput["t1"][i])
        assert math.isnan(sweep.utilization["Disk"][i])
        assert sweep.methods[i] is None and sweep.result(i) is None
    assert sweep.methods[first - 1] == "EXACT"
    assert sweep.utilization["Disk"][first - 1] < 1
    assert "refused" in repr(sweep)


def test_a_jmva_file_what_if_runs_when_nothing_else_is_swept():
    jmva = EXAMPLES / "delay-station.jmva"
    own = vorn.sweep(jmva)
    assert own.parameter == "population"
    np.testing.assert_array_equal(own.values, [2, 4, 6, 8])
    named = vorn.sweep(jmva, "interactive", values=[2, 4, 6, 8])
    np.testing.assert_array_equal(own.arrays.throughput, named.arrays.throughput)
    with pytest.raises(vorn.ModelError, match="say what to sweep"):
        vorn.sweep(CENTRAL)  # a JSON file keeps no what-if


def test_threads_give_the_same_rows_in_value_order():
    one = vorn.sweep(CENTRAL, "users", from_=1, to=200, jobs=1)
    many = vorn.sweep(CENTRAL, "users", from_=1, to=200, jobs=8)
    np.testing.assert_array_equal(one.values, many.values)
    for name in ("throughput", "response_time", "jobs", "utilization", "queue_length"):
        np.testing.assert_array_equal(getattr(one.arrays, name), getattr(many.arrays, name))


def test_sweeps_from_python_threads_at_once():
    want = vorn.sweep(CENTRAL, "users", from_=1, to=100, jobs=1).arrays.throughput
    with ThreadPoolExecutor(max_workers=6) as pool:
        sweeps = list(pool.map(lambda _: vorn.sweep(CENTRAL, "users", from_=1, to=100, jobs=2),
                               range(12)))
    for sweep in sweeps:
        np.testing.assert_array_equal(sweep.arrays.throughput, want)


def test_method_of_the_file_or_the_call():
    document = json.loads(TWO_CLASS.read_text())
    document["method"] = "APPROX"
    approx = vorn.sweep(document, "a", from_=1, to=5)
    exact = vorn.sweep(document, "a", from_=1, to=5, method="EXACT")
    assert not np.array_equal(approx.arrays.throughput, exact.arrays.throughput)
    assert_rows_match(exact, solve_each(vorn.model_from_dict(document),
                                        lambda m, n: m.set_population(0, n),
                                        range(1, 6), "EXACT"))


def test_to_pandas_by_class_and_by_station():
    pytest.importorskip("pandas")
    sweep = vorn.sweep(TWO_CLASS, "a", from_=1, to=4)
    by_class = sweep.to_pandas()
    assert list(by_class.columns) == ["population", "class", "throughput", "response_time",
                                      "jobs", "method", "refusal"]
    assert by_class["refusal"].isna().all() and set(by_class["method"]) == {"EXACT"}
    assert len(by_class) == 4 * 2
    row = by_class[(by_class["population"] == 3) & (by_class["class"] == "b")].iloc[0]
    assert row["throughput"] == sweep.throughput["b"][2]
    by_station = sweep.to_pandas(by="station")
    assert len(by_station) == 4 * 3
    assert list(by_station["station"][:3]) == list(sweep.stations)
    with pytest.raises(ValueError):
        sweep.to_pandas(by="node")
    pairs = sweep.to_pandas(by="station_class")
    assert len(pairs) == 4 * 2 * 3 and list(pairs.columns) == [
        "population", "class", "station", "utilization", "queue_length", "residence_time",
        "throughput", "method", "refusal"]
    row = pairs[(pairs["population"] == 2) & (pairs["class"] == "b")
                & (pairs["station"] == "n1")].iloc[0]
    assert row["utilization"] == vorn.solve(sweep.result(1).model).per_class["b"].utilization["n1"]


@pytest.mark.parametrize("kwargs, message", [
    (dict(), "say what to sweep"),
    (dict(stream="users", servers="CPU", from_=1, to=2), "sweep one thing"),
    (dict(station="CPU", from_=1, to=2), "station= needs cls="),
    (dict(servers="CPU", node="CPU", from_=1, to=2), "station= needs cls="),
    (dict(cls="users", demand=True, from_=1, to=2), "demand=True needs station="),
    (dict(cls="users", stream="users", from_=1, to=2), "give cls= or stream=, not both"),
    (dict(stream="users", total=3, from_=1, to=2), "total= needs mix="),
    (dict(stream="users"), "^from_ is required$"),
    (dict(stream="users", from_=1), "^to is required$"),
    (dict(stream="users", from_=5, to=1), "^from_ 5 is beyond to 1$"),
    (dict(stream="users", from_=1, to=3, step=0), "^step must be greater than 0"),
    (dict(mix="users", total=3), "mix= takes two classes"),
    (dict(stream="users", from_=1.5, to=4), "populations are whole numbers"),
    (dict(stream="users", from_=1, to=1e9), "more than 1000000 points"),
    (dict(stream="nobody", from_=1, to=2), 'cls=: no class "nobody" in the model'),
    (dict(cls="users", station="Tape", from_=1, to=2), 'station=: no station "Tape" in the model'),
    (dict(servers="Tape", from_=1, to=2), "Tape"),
    (dict(stream="users", values=[1, 2], from_=1), "not both"),
    (dict(servers="Disk1", values=[2, 2.5]), r"^servers are whole numbers: values= 2.5$"),
    (dict(servers="Disk1", values=[1e10]), r"^servers are at most 2147483647: values= 1e\+10$"),
    (dict(stream="users", values=[1, float("nan")]), r"^values= must be a finite number, not nan$"),
    (dict(think="users", stream="users", from_=0, to=1), "sweep one thing: .* or think="),
    (dict(think="users", from_=-1, to=1), r"^think times are not negative: from_ -1$"),
    (dict(think="nobody", from_=0, to=1), 'think=: no class "nobody" in the model'),
])
def test_refusals(kwargs, message):
    with pytest.raises(vorn.ModelError, match=message) as refused:
        vorn.sweep(CENTRAL, **kwargs)
    assert "--" not in str(refused.value)  # Python's keywords, not the command's flags


def test_a_point_the_exact_method_cannot_take_is_a_marked_row():
    sweep = vorn.sweep(CENTRAL, "users", values=[1, 2.5, 3])
    assert sweep.solved.tolist() == [True, False, True]
    assert [(r.index, r.value) for r in sweep.refusals] == [(1, 2.5)]
    assert "not a whole number" in sweep.refusals[0].message


def test_the_budgets_reach_every_point():
    sweep = vorn.sweep(CENTRAL, "users", values=[1, 20], method="EXACT", work_budget=50)
    assert sweep.solved.tolist() == [True, False]
    assert "steps, more than the work budget of 50 steps" in sweep.refusals[0].message
