"""Every form a model can take: a model-file path (str or PathLike, JSON or
.jmva), a dict in the model-file schema, and a Model built in code, all
through the vorn command's own reader; and the reader's refusals."""

import json
import pathlib

import numpy as np
import pytest

import vorn
from conftest import EXAMPLES, assert_close
from reference import CENTRAL_SERVER_THROUGHPUT

EXAMPLE_FILES = sorted(p.name for p in EXAMPLES.glob("*.json"))

# The central-server model as JMT's analytic solver keeps it: the users'
# terminals are a delay station that is their reference station.
CENTRAL_SERVER_JMVA = """<?xml version="1.0" encoding="UTF-8" standalone="no"?>
<model xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance"
       xsi:noNamespaceSchemaLocation="JMTmodel.xsd">
  <description><![CDATA[Central server]]></description>
  <parameters>
    <classes number="1"><closedclass name="users" population="20"/></classes>
    <stations number="4">
      <delaystation name="Terminals">
        <servicetimes><servicetime customerclass="users">5.0</servicetime></servicetimes>
        <visits><visit customerclass="users">1.0</visit></visits>
      </delaystation>
      <listation name="CPU" servers="1">
        <servicetimes><servicetime customerclass="users">0.05</servicetime></servicetimes>
        <visits><visit customerclass="users">4.0</visit></visits>
      </listation>
      <listation name="Disk1" servers="1">
        <servicetimes><servicetime customerclass="users">0.03</servicetime></servicetimes>
        <visits><visit customerclass="users">10.0</visit></visits>
      </listation>
      <listation name="Disk2" servers="1">
        <servicetimes><servicetime customerclass="users">0.12</servicetime></servicetimes>
        <visits><visit customerclass="users">1.0</visit></visits>
      </listation>
    </stations>
    <ReferenceStation number="1"><Class name="users" refStation="Terminals"/></ReferenceStation>
  </parameters>
  <algParams>
    <algType name="MVA" tolerance="1.0E-7" maxSamples="10000"/>
    <compareAlgs value="false"/>
  </algParams>
</model>
"""


def same_figures(a, b):
    assert (a.model, a.method, a.classes, a.stations) == (b.model, b.method, b.classes, b.stations)
    for name in ("utilization", "queue_length", "residence_time", "throughput",
                 "class_throughput", "response_time"):
        np.testing.assert_array_equal(getattr(a.arrays, name), getattr(b.arrays, name))


def central_server_in_code():
    m = vorn.Model("Central server")
    for name in ("CPU", "Disk1", "Disk2"):
        m.add_queue(name)
    m.add_closed("users", 20, 5.0)
    m.set_demand("CPU", "users", 0.2)
    m.set_demand("Disk1", "users", 0.3)
    m.set_demand("Disk2", "users", 0.12)
    return m


def test_central_server_from_every_form(central_server_path):
    by_str = vorn.solve(str(central_server_path))
    assert_close(by_str.throughput["users"], CENTRAL_SERVER_THROUGHPUT, 1e-10)
    by_pathlike = vorn.solve(central_server_path)
    by_dict = vorn.solve(json.loads(central_server_path.read_text()))
    by_model = vorn.solve(central_server_in_code(), "EXACT")
    by_read_model = vorn.solve(vorn.read_model(central_server_path), "EXACT")
    for other in (by_pathlike, by_dict, by_model, by_read_model):
        same_figures(by_str, other)


def test_a_jmva_file_reads_with_jmts_meaning(tmp_path):
    """The reference station Terminals stays a delay station, and its
    residence time counts in the class's response time, as JMT counts it."""
    path = tmp_path / "central.jmva"
    path.write_text(CENTRAL_SERVER_JMVA)
    model = vorn.read_model(path)
    assert [s.name for s in model.stations] == ["Terminals", "CPU", "Disk1", "Disk2"]
    assert model.stations[0].kind == vorn.StationKind.Delay
    assert (model.classes[0].population, model.classes[0].think_time) == (20, 0)
    assert (model.visits(2, 0), model.service_time(2, 0)) == (10, 0.03)
    from_jmva = vorn.solve(str(path), "EXACT")
    from_json = vorn.solve(EXAMPLES / "central-server.json", "EXACT")
    assert_close(from_jmva.throughput["users"], CENTRAL_SERVER_THROUGHPUT, 1e-10)
    assert_close(from_jmva.response_time["users"], from_json.response_time["users"] + 5.0, 1e-12)
    for name in ("utilization", "queue_length"):
        assert_close(getattr(from_jmva.arrays, name)[:, 1:], getattr(from_json.arrays, name),
                     1e-14)


@pytest.mark.parametrize("name", sorted(p.name for p in EXAMPLES.glob("*.jmva")))
def test_each_example_jmva_file_solves_as_its_json_twin(name):
    """The twin's think times are the .jmva file's first station, a delay
    station that counts in the response time."""
    result = vorn.solve(EXAMPLES / name)
    assert result.classes and all(x > 0 for x in result.throughput.values())
    twin_path = (EXAMPLES / name).with_suffix(".json")
    if not twin_path.exists():
        return
    twin = vorn.solve(twin_path)
    thinks = {c.name: c.think_time for c in vorn.read_model(twin_path).classes}
    assert result.classes == twin.classes and result.stations[1:] == twin.stations
    for cls in twin.classes:
        assert_close(result.throughput[cls], twin.throughput[cls], 1e-12)
        assert_close(result.response_time[cls], twin.response_time[cls] + thinks[cls], 1e-12)
    assert_close(result.arrays.queue_length[:, 1:], twin.arrays.queue_length, 1e-12)


def test_jmva_mistakes_raise_the_reader_message(tmp_path):
    path = tmp_path / "bad.jmva"
    path.write_text("<model><parameters></parameters></model>")
    with pytest.raises(vorn.ModelError, match=r"bad.jmva: /model/parameters: missing element"):
        vorn.solve(path)


@pytest.mark.parametrize("name", EXAMPLE_FILES)
def test_each_example_file_solves_alike_from_path_and_dict(name):
    path = EXAMPLES / name
    from_path = vorn.solve(path)
    from_dict = vorn.solve(json.loads(path.read_text()))
    same_figures(from_path, from_dict)
    assert all(x > 0 for x in from_path.throughput.values())


def test_a_file_names_stations_and_classes_in_file_order():
    document = json.loads((EXAMPLES / "two-class.json").read_text())
    model = vorn.model_from_dict(document)
    assert [s.name for s in model.stations] == [n["name"] for n in document["nodes"]]
    assert [c.name for c in model.classes] == [s["name"] for s in document["streams"]]
    batch = model.classes[1]
    assert batch.kind == vorn.ClassKind.Closed and batch.think_time == 0


def visits_dict(**top):
    document = {
        "model": "Visits",
        "nodes": [{"name": "CPU", "sched": "FCFS", "servers": 2},
                  {"name": "Disk", "sched": "FCFS"}, {"name": "LAN", "sched": "ISRV"}],
        "streams": [{"name": "users", "class": "TERM", "population": 20, "think": 5.0},
                    {"name": "batch", "class": "BATCH", "population": 3}],
        "demands": [{"node": "CPU", "stream": "users", "visits": 4, "service": 0.05},
                    {"node": "Disk", "stream": "users", "visits": 10, "service": 0.03},
                    {"node": "LAN", "stream": "users", "visits": 1, "service": 0.1},
                    {"node": "CPU", "stream": "batch", "visits": 2, "service": 0.05},
                    {"node": "Disk", "stream": "batch", "visits": 5, "service": 0.02}],
    }
    document.update(top)
    return document


def test_dict_translates_kinds_and_visits_like_code():
    model = vorn.model_from_dict(visits_dict())
    kinds = [s.kind for s in model.stations]
    assert kinds == [vorn.StationKind.MultiServer, vorn.StationKind.Queue, vorn.StationKind.Delay]
    assert model.stations[0].servers == 2
    assert (model.visits(1, 0), model.service_time(1, 0)) == (10, 0.03)
    m = vorn.Model("Visits")
    m.add_multiserver("CPU", 2)
    m.add_queue("Disk")
    m.add_delay("LAN")
    m.add_closed("users", 20, 5.0)
    m.add_closed("batch", 3)
    for d in visits_dict()["demands"]:
        m.set_visits(d["node"], d["stream"], d["visits"], d["service"])
    same_figures(vorn.solve(model), vorn.solve(m))


def test_the_file_method_and_tolerance_apply_unless_overridden():
    document = visits_dict(method="APPROX", tolerance=1e-4)
    by_file = vorn.solve(document)
    assert by_file.method == "APPROX" and by_file.tolerance_reached <= 1e-4
    tighter = vorn.solve(document, tolerance=1e-12)
    assert tighter.method == "APPROX" and tighter.passes > by_file.passes
    assert vorn.solve(document, method="EXACT").method == "EXACT"
    assert vorn.solve(visits_dict()).method == "EXACT"  # AUTO when the file names none


@pytest.mark.parametrize("document, message", [
    ({"model": "m"}, "<dict>: (top level): missing key \"stations\" (or \"nodes\")"),
    (visits_dict(streams=[{"name": "users", "class": "TERM", "population": "many"}]),
     "<dict>: streams[0].population: expected a number"),
    (visits_dict(method="FASTEST"), "<dict>: method"),
    (visits_dict(extra=1), "<dict>"),
    ({"model": float("nan")}, "<dict>: not a model-file document"),
    ({"model": object()}, "<dict>: not a model-file document"),
])
def test_dict_mistakes_raise_the_reader_message(document, message):
    with pytest.raises(vorn.ModelError) as raised:
        vorn.solve(document)
    assert str(raised.value).startswith(message)


def test_numpy_numbers_in_a_dict_are_plain_numbers():
    document = visits_dict()
    document["streams"][0]["population"] = np.int64(20)
    document["demands"][0]["visits"] = np.float32(4.0)
    document["nodes"][0] = {"name": "CPU", "sched": "FCFS", "rates": np.array([1.0, 1.5])}
    model = vorn.model_from_dict(document)
    assert model.classes[0].population == 20 and model.visits(0, 0) == 4
    assert model.stations[0].rates == [1.0, 1.5]


def test_model_from_dict_names_the_source_in_messages():
    with pytest.raises(vorn.ModelError, match=r"^notebook cell 3: \(top level\): missing key"):
        vorn.model_from_dict({"model": "m"}, name="notebook cell 3")


def test_file_mistakes_raise_the_reader_message(tmp_path):
    with pytest.raises(vorn.ModelError, match="missing.json: cannot read"):
        vorn.solve(tmp_path / "missing.json")
    broken = tmp_path / "broken.json"
    broken.write_text('{"model": "m", "nodes": [')
    with pytest.raises(vorn.ModelError, match="broken.json"):
        vorn.read_model(broken)


def test_engine_refusal_of_a_file_model_is_a_model_error(tmp_path):
    document = visits_dict(streams=[{"name": "users", "class": "TRANS", "rate": 100.0},
                                {"name": "batch", "class": "TRANS", "rate": 1.0}])
    with pytest.raises(vorn.ModelError, match="CPU"):
        vorn.solve(document)


JMT_FILES = pathlib.Path(__file__).resolve().parents[2] / "tools" / "vorn" / "tests" / "jmt"


def test_a_jmva_idle_class_is_left_out_with_a_warning():
    """As on the command line: zeros for the class, the rest solved, one warning."""
    path = JMT_FILES / "CorrectThroughput2Class1Station.jmva"
    with pytest.warns(UserWarning, match='class "HTTP" has no demand at any station'):
        result = vorn.solve(path)
    assert result.throughput["HTTP"] == 0 and result.throughput["Authentication"] == 0.5
    with pytest.warns(UserWarning):
        assert vorn.bounds(path)["HTTP"].throughput_upper == 0


def stored_response_times(path):
    """JMT's response time of each class at each stored point: the sum of its
    residence times at the stations, as JMT counts it."""
    import xml.etree.ElementTree as ElementTree
    points = []
    for solution in ElementTree.parse(path).getroot().iter("solutions"):
        response = {}
        for station in solution.iter("stationresults"):
            for cls in station.iter("classresults"):
                for measure in cls.iter("measure"):
                    if measure.get("measureType") == "Residence time":
                        name = cls.get("customerclass")
                        response[name] = response.get(name, 0.0) + float(measure.get("meanValue"))
        points.append(response)
    return points


@pytest.mark.parametrize("name", ["menasce.jmva", "2cl_3stat_whatif_servtime.jmva"])
def test_jmts_what_if_files_sweep_to_jmts_figures(name):
    """vorn.sweep(path) runs the file's own what-if, as vorn solve does."""
    path = JMT_FILES / name
    sweep = vorn.sweep(path)
    stored = stored_response_times(path)
    assert len(sweep.values) == len(stored)
    for i, point in enumerate(stored):
        for cls, response in point.items():
            assert_close(sweep.response_time[cls][i], response, 1e-9, f"{cls} at point {i}")


def test_a_files_what_if_takes_other_values():
    """As vorn sweep --values does: the file's what-if at the values given."""
    path = EXAMPLES / "delay-station.jmva"
    whole, two = vorn.sweep(path), vorn.sweep(path, values=[2, 6])
    assert two.values.tolist() == [2, 6]
    assert two.throughput["interactive"].tolist() == [whole.throughput["interactive"][0],
                                                      whole.throughput["interactive"][2]]
