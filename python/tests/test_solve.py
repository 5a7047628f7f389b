"""vorn.solve on models built in code: the reference figures through every
form of the result (dicts, per-class views, numpy arrays, data frames)."""

import numpy as np
import pytest

import vorn
from conftest import assert_close, two_times_at_two_servers
from reference import CASES


def visits_table(model):
    return [[model.visits(k, c) for k in range(model.station_count)]
            for c in range(model.class_count)]


@pytest.fixture(params=sorted(CASES), ids=str)
def case(request):
    build, method, tolerance, rel, want = CASES[request.param]
    model = build()
    return model, vorn.solve(model, method, tolerance), rel, want


def test_class_figures_by_name(case):
    model, result, rel, want = case
    names = [c.name for c in model.classes]
    assert list(result.throughput) == names
    assert_close([result.throughput[n] for n in names], want["X"], rel, "X")
    assert_close([result.response_time[n] for n in names], want["R"], rel, "R")
    assert_close([result.jobs[n] for n in names], np.sum(want["Q"], axis=1).tolist(), rel, "jobs")


def test_class_station_figures_by_name(case):
    model, result, rel, want = case
    stations = [s.name for s in model.stations]
    V = visits_table(model)
    for c, cls in enumerate(result.classes):
        figures = result.per_class[cls]
        assert figures.name == cls
        assert list(figures.utilization) == stations
        assert_close([figures.utilization[s] for s in stations], want["U"][c], rel, "U")
        assert_close([figures.queue_length[s] for s in stations], want["Q"][c], rel, "Q")
        assert_close([figures.residence_time[s] for s in stations],
                     [v * r for v, r in zip(V[c], want["Rvisit"][c])], rel, "residence")
        assert_close([figures.station_throughput[s] for s in stations],
                     [v * want["X"][c] for v in V[c]], rel, "visit rate")
        assert figures.throughput == result.throughput[cls]


def test_station_totals_by_name(case):
    model, result, rel, want = case
    stations = [s.name for s in model.stations]
    assert list(result.utilization) == stations
    assert_close([result.utilization[s] for s in stations],
                 np.sum(want["U"], axis=0).tolist(), rel, "U total")
    assert_close([result.queue_length[s] for s in stations],
                 np.sum(want["Q"], axis=0).tolist(), rel, "Q total")
    visit_rates = np.array(visits_table(model)) * np.array(want["X"])[:, None]
    assert_close([result.station_throughput[s] for s in stations],
                 visit_rates.sum(axis=0).tolist(), rel, "station throughput")
    assert_close([result.station_residence_time[s] for s in stations],
                 (np.sum(want["Q"], axis=0) / np.sum(want["X"])).tolist(), rel, "residence")


def test_arrays_in_class_by_station_order(case):
    model, result, rel, want = case
    a = result.arrays
    shape = (model.class_count, model.station_count)
    assert a.classes == tuple(c.name for c in model.classes)
    assert a.stations == tuple(s.name for s in model.stations)
    for table in (a.utilization, a.queue_length, a.residence_time, a.throughput):
        assert isinstance(table, np.ndarray) and table.shape == shape
    assert_close(a.utilization, want["U"], rel, "U")
    assert_close(a.queue_length, want["Q"], rel, "Q")
    assert_close(a.residence_time, np.array(visits_table(model)) * want["Rvisit"], rel, "Rres")
    assert_close(a.class_throughput, want["X"], rel, "X")
    assert_close(a.response_time, want["R"], rel, "R")
    assert a.station_utilization.shape == (model.station_count,)
    with pytest.raises(ValueError):
        a.utilization[0, 0] = 1.0  # results are read-only


def test_dicts_are_read_only():
    result = vorn.solve(CASES["four-server CPU"][0]())
    with pytest.raises(TypeError):
        result.throughput["users"] = 1.0


def test_method_reported_and_approximate_passes_counted():
    model = CASES["four-class exact"][0]()
    exact = vorn.solve(model, "EXACT")
    assert exact.method == "EXACT" and exact.passes == 0
    approx = vorn.solve(model, method="approx", tolerance=1e-12)
    assert approx.method == "APPROX" and approx.passes > 0
    assert 0 <= approx.tolerance_reached <= 1e-12
    assert approx.throughput != exact.throughput
    assert vorn.solve(model).method == "EXACT"  # AUTO: the lattice is small
    assert exact.outer_iterations == 0 and approx.outer_iterations == 0
    linearizer = vorn.solve(model, "LINEARIZER")
    assert linearizer.outer_iterations > 1
    assert linearizer.passes >= linearizer.outer_iterations * (len(linearizer.classes) + 1)


def test_looser_tolerance_takes_fewer_passes():
    model = CASES["four-class exact"][0]()
    tight = vorn.solve(model, "APPROX", 1e-12)
    loose = vorn.solve(model, "APPROX", 1e-3)
    assert loose.passes < tight.passes


def test_linearizer_lies_closer_to_exact_than_schweitzer():
    model = CASES["four-class exact"][0]()
    exact = vorn.solve(model, "EXACT").arrays.class_throughput
    schweitzer = vorn.solve(model, "APPROX", 1e-12).arrays.class_throughput
    linearizer = vorn.solve(model, "LINEARIZER", 1e-12).arrays.class_throughput
    assert np.max(np.abs(linearizer / exact - 1)) < np.max(np.abs(schweitzer / exact - 1))


def test_to_pandas_is_tidy():
    pd = pytest.importorskip("pandas")
    model = CASES["mixed"][0]()
    result = vorn.solve(model)
    frame = result.to_pandas()
    assert isinstance(frame, pd.DataFrame)
    assert len(frame) == model.class_count * model.station_count
    assert list(frame.columns[:2]) == ["class", "station"]
    assert list(frame["class"]) == [c for c in result.classes for _ in result.stations]
    assert list(frame["station"]) == list(result.stations) * len(result.classes)
    row = frame[(frame["class"] == "c2") & (frame["station"] == "S3")].iloc[0]
    assert row["utilization"] == result.per_class["c2"].utilization["S3"]
    assert row["queue_length"] == result.per_class["c2"].queue_length["S3"]
    assert row["residence_time"] == result.per_class["c2"].residence_time["S3"]
    assert row["class_throughput"] == result.throughput["c2"]
    table = frame.pivot(index="class", columns="station", values="utilization")
    np.testing.assert_array_equal(table.loc[list(result.classes), list(result.stations)],
                                  result.arrays.utilization)


def test_bounds_by_class_name():
    model = CASES["four-server CPU"][0]()
    b = vorn.bounds(model)["users"]
    # Demands 0.4 (four servers: 0.1 per server), 0.25 and 0.18.
    assert_close(b.total_demand, 0.83, 1e-12)
    assert_close(b.max_demand, 0.25, 1e-12)
    assert_close(b.throughput_upper, min(12 / (0.83 + 3), 1 / 0.25), 1e-12)
    assert_close(b.optimal_population, (0.83 + 3) / 0.25, 1e-12)
    x = vorn.solve(model).throughput["users"]
    assert b.throughput_lower <= x <= b.throughput_upper


def test_a_lone_class_lies_within_its_bounds_at_every_population():
    m = vorn.Model("central server")
    m.add_closed("users", 1, 5.0)
    for name, demand in (("CPU", 0.2), ("Disk1", 0.3), ("Disk2", 0.12)):
        m.add_queue(name)
        m.set_demand(name, "users", demand)
    slack = 1e-12
    for n in range(1, 41):
        m.set_population(0, n)
        b = vorn.bounds(m)["users"]
        r = vorn.solve(m, "EXACT")
        x, rt = r.throughput["users"], r.response_time["users"]
        assert b.throughput_lower * (1 - slack) <= x <= b.throughput_upper * (1 + slack), n
        assert b.response_lower * (1 - slack) <= rt <= b.response_upper * (1 + slack), n


def jmt_priority_model():
    """JMT's Model1_SCA at its first point: Class1 (priority 2) ahead of
    Class2 at a preemptive-resume station."""
    m = vorn.Model("priority")
    m.add_preemptive_resume("Station1")
    m.add_queue("Station2")
    m.add_closed("Class1", 2)
    m.add_closed("Class2", 1)
    m.set_priority("Class1", 2)
    m.set_priority(1, 1)
    for station, times in (("Station1", (0.02, 0.2)), ("Station2", (0.05, 0.05))):
        for cls, time in zip(("Class1", "Class2"), times):
            m.set_demand(station, cls, time)
    return m


def test_priority_stations_by_either_approximation():
    model = jmt_priority_model()
    assert model.stations[0].kind == vorn.StationKind.PreemptiveResume
    assert [c.priority for c in model.classes] == [2, 1]
    assert vorn.solve(model).method == "MARKOV"  # a chain of a few states
    sca = vorn.solve(model, "SCA")
    assert sca.method == "SCA" and sca.passes > 0
    # JMT's figures, iterated to 1e-5.
    assert_close([sca.throughput["Class1"], sca.throughput["Class2"]],
                 [16.19921430213193, 2.3653289301842944], 1e-4, "X")
    assert vorn.solve(model, "CL").method == "CL"
    with pytest.raises(vorn.ModelError, match="Station1"):
        vorn.solve(model, "EXACT")


def test_priority_models_save_and_read_back(tmp_path):
    model = jmt_priority_model()
    for name in ("p.json", "p.jmva"):
        model.save(tmp_path / name, method="SCA")
        again = vorn.solve(str(tmp_path / name))
        assert again.method == "SCA"
        assert again.throughput["Class2"] == vorn.solve(model, "SCA").throughput["Class2"]


@pytest.mark.parametrize("method", ["APPROX", "LINEARIZER"])
def test_differing_service_times_at_several_servers_are_approximate(method):
    r = vorn.solve(two_times_at_two_servers(), method)
    assert r.approximations == (
        "station \"M\": 2 servers whose classes differ in service time, "
        "by Seidmann's approximation",)
    # A queue of half the service time and a delay of the other half, by hand.
    assert_close(r.throughput["a"], 52 / 61, 0.05)
    # AUTO solves the station's small chain exactly instead.
    exact = vorn.solve(two_times_at_two_servers())
    assert exact.method == "MARKOV" and exact.approximations == ()
    assert vorn.solve(CASES["four-server CPU"][0]()).approximations == ()


def test_exact_refuses_differing_service_times_at_several_servers():
    with pytest.raises(vorn.ModelError, match=r"^station \"M\": classes \"a\" and \"b\" have different "
                       r"service times there \(1 and 2\), .* use AUTO, APPROX or LINEARIZER"):
        vorn.solve(two_times_at_two_servers(), "EXACT")
