"""Model.save, Model.to_json and Model.to_jmva: a model built in code goes
out as a model file through the studio's writers and comes back the same,
to the last bit of every figure for JSON."""

import json
import os

import numpy as np
import pytest

import vorn
from conftest import assert_close

FIGURES = ("utilization", "queue_length", "residence_time", "throughput",
           "class_throughput", "response_time", "jobs")


def shop():
    """Every kind of station and class, demands as visits and service times
    (so the file keeps the visits form), and figures that depend on each."""
    m = vorn.Model("Studio shop")
    m.add_queue("CPU")
    m.add_queue("Disk", "PS")
    m.add_delay("Net")
    m.add_multiserver("Pool", 3)
    m.add_load_dependent("LD", [1.0, 1.6, 2.1])
    m.add_closed("users", 6, 2.5)
    m.add_closed("batch", 2)
    m.add_open("web", 0.2)
    for station, cls, visits, service in [
            ("CPU", "users", 5, 0.02), ("Disk", "users", 4, 0.05), ("Net", "users", 1, 0.3),
            ("Pool", "users", 2, 0.4), ("LD", "users", 1, 0.2), ("CPU", "batch", 3, 0.1),
            ("Pool", "batch", 1, 0.4), ("CPU", "web", 2, 0.1), ("Disk", "web", 1, 0.3),
            ("Net", "web", 1, 0.4)]:
        m.set_visits(station, cls, visits, service)
    return m


def assert_same_bits(got, want):
    for figure in FIGURES:
        g, w = getattr(got.arrays, figure), getattr(want.arrays, figure)
        assert g.tobytes() == w.tobytes(), figure


def model_shape(m):
    """What any model file carries: station kinds and servers, class kinds
    and workloads, and every demand with its visits."""
    return ([(s.name, s.kind, s.servers, s.rates) for s in m.stations],
            [(c.name, c.kind, c.population, c.think_time, c.arrival_rate) for c in m.classes],
            [[(m.visits(k, c), m.service_time(k, c)) for k in range(m.station_count)]
             for c in range(m.class_count)])


@pytest.mark.parametrize("file_name", ["shop.json", "shop.JSON.txt"])
def test_a_saved_json_file_solves_to_the_same_bits(tmp_path, file_name):
    m = shop()
    path = tmp_path / file_name
    m.save(path)
    assert_same_bits(vorn.solve(path), vorn.solve(m))
    back = vorn.read_model(path)
    assert model_shape(back) == model_shape(m)
    assert [s.discipline for s in back.stations] == [s.discipline for s in m.stations]
    assert back.name == "Studio shop"


def test_a_saved_file_carries_method_and_tolerance(tmp_path):
    m = shop()
    path = tmp_path / "shop.json"
    m.save(str(path), method="APPROX", tolerance=1e-4)
    saved = json.loads(path.read_text())
    assert (saved["method"], saved["tolerance"]) == ("APPROX", 1e-4)
    from_file = vorn.solve(path)
    assert from_file.method == "APPROX" and from_file.passes > 0
    assert_same_bits(from_file, vorn.solve(m, "APPROX", 1e-4))


def think_as_delay(m):
    """The model as JMT keeps it, and as a .jmva file reads back: think
    times as a delay station "Think" ahead of the others, visited once."""
    jmt = vorn.Model(m.name)
    jmt.add_delay("Think")
    for s in m.stations:
        if s.kind == vorn.StationKind.Delay:
            jmt.add_delay(s.name)
        elif s.kind == vorn.StationKind.MultiServer:
            jmt.add_multiserver(s.name, s.servers)
        elif s.kind == vorn.StationKind.LoadDependent:
            jmt.add_load_dependent(s.name, s.rates)
        else:
            jmt.add_queue(s.name)
    for c in m.classes:
        if c.kind == vorn.ClassKind.Open:
            jmt.add_open(c.name, c.arrival_rate)
            continue
        jmt.add_closed(c.name, c.population)
        if c.think_time > 0:
            jmt.set_visits("Think", c.name, 1, c.think_time)
    for k in range(m.station_count):
        for c in range(m.class_count):
            if m.has_demand(k, c):
                jmt.set_visits(k + 1, c, m.visits(k, c), m.service_time(k, c))
    return jmt


def test_a_saved_jmva_file_solves_to_the_same_figures(tmp_path):
    m = shop()
    path = tmp_path / "shop.jmva"
    m.save(path)
    assert path.read_text().startswith("<?xml")
    back = vorn.read_model(path)
    # A .jmva file has no disciplines (a single-server queue is just a
    # queue) and no think time (a delay station of its own).
    assert model_shape(back) == model_shape(think_as_delay(m))
    got, want = vorn.solve(path), vorn.solve(think_as_delay(m))
    for figure in FIGURES:
        assert_close(getattr(got.arrays, figure), getattr(want.arrays, figure), 1e-12, figure)


def test_to_jmva_is_the_saved_text(tmp_path):
    m = shop()
    m.save(tmp_path / "shop.jmva", method="EXACT")
    assert m.to_jmva(method="EXACT") == (tmp_path / "shop.jmva").read_text()
    assert m.to_jmva() != m.to_jmva(method="LINEARIZER")


def test_to_json_reads_back_as_the_same_model():
    m = shop()
    text = m.to_json()
    back = vorn.model_from_dict(json.loads(text))
    assert model_shape(back) == model_shape(m)
    assert back.to_json() == text
    assert_same_bits(vorn.solve(json.loads(text)), vorn.solve(m))


def test_demands_given_alone_stay_demands():
    m = vorn.Model("plain")
    m.add_queue("CPU")
    m.add_closed("u", 3, 1)
    m.set_demand("CPU", "u", 0.1 + 0.2)  # a figure with no short decimal form
    demand, = json.loads(m.to_json())["demands"]
    assert demand == {"station": "CPU", "class": "u", "demand": 0.1 + 0.2}


@pytest.mark.parametrize("call, message", [
    (lambda m, d: m.save(d / "missing" / "m.json"), "cannot write"),
    (lambda m, d: m.save(d), "cannot write"),
    (lambda m, d: m.save(d / "m.json", method="FOO"), "unknown method \"FOO\""),
    (lambda m, d: m.to_json(method="FOO"), "unknown method \"FOO\""),
    (lambda m, d: m.to_jmva(method="CANON"), "unknown method \"CANON\""),
])
def test_refused_saves_raise_model_error_and_leave_no_file(tmp_path, call, message):
    before = sorted(os.listdir(tmp_path))
    with pytest.raises(vorn.ModelError, match=message):
        call(shop(), tmp_path)
    assert sorted(os.listdir(tmp_path)) == before


def test_saving_over_a_file_replaces_it_whole(tmp_path):
    path = tmp_path / "m.json"
    path.write_text("x" * 100000)
    m = vorn.Model("small")
    m.add_delay("Z")
    m.add_closed("u", 1)
    m.set_demand("Z", "u", 1)
    m.save(path)
    assert path.read_text() == m.to_json()
    assert sorted(os.listdir(tmp_path)) == ["m.json"]
    assert np.isclose(vorn.solve(path).throughput["u"], 1.0)


def test_saving_through_a_link_writes_its_target_and_keeps_the_link(tmp_path):
    link = tmp_path / "link.json"
    link.symlink_to("data.json")
    m = shop()
    m.save(link)
    assert link.is_symlink()
    assert (tmp_path / "data.json").read_text() == m.to_json()
    assert sorted(os.listdir(tmp_path)) == ["data.json", "link.json"]


def test_saving_to_an_open_descriptor_writes_into_it():
    read_end, write_end = os.pipe()
    m = shop()
    with os.fdopen(read_end) as pipe:
        m.save(f"/dev/fd/{write_end}")
        os.close(write_end)
        assert pipe.read() == m.to_json()


def test_saving_to_a_full_device_names_the_reason():
    with pytest.raises(vorn.ModelError, match="cannot write /dev/full: No space left"):
        shop().save("/dev/full")
