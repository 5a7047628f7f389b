"""The explorer page in a real browser (headless Chromium through WebDriver):
every example's figures as `vorn solve` gives them, edits through the page's
own controls, refusals at their fields, the what-if chart, the exports."""
import glob
import os
import sys

import pytest

sys.path.insert(0, os.path.dirname(__file__))
import explorer_browser as eb  # noqa: E402
from explorer_checks import (check_figures, console_errors, edited, same,  # noqa: E402
                             vorn_message, wait_for)

eb.skip_unless_testable(pytest)

EXAMPLES = sorted(glob.glob("examples/*.json") + glob.glob("examples/*.jmva"))


@pytest.mark.parametrize("example", EXAMPLES, ids=os.path.basename)
def test_each_example_opens_with_the_figures_of_vorn_solve(driver, tmp_path, example):
    eb.open_page(driver, eb.write_page(example, tmp_path / "page.html"))
    assert console_errors(driver) == []
    assert driver.find_element("id", "status").text == ""
    check_figures(driver, eb.solve_json(example))
    assert driver.find_element("id", "bottleneck").text != ""


# Each edit typed into its field, and the same edit made to the file.
EDITS = [
    ("examples/two-class.json", "classes[1].population", 7,
     lambda d: d["classes"][1].update(population=7)),
    ("examples/two-class.json", "demands[4].demand", 0.25,
     lambda d: d["demands"][4].update(demand=0.25)),
    ("examples/central-server.json", "stations[1].servers", 3,
     lambda d: d["stations"][1].update(servers=3)),
    ("examples/load-dependent.json", "demands[1].service", 0.15,
     lambda d: d["demands"][1].update(service=0.15)),
]


@pytest.mark.parametrize("example,place,value,change", EDITS, ids=lambda e: str(e))
def test_an_edit_gives_the_figures_of_the_edited_model(driver, tmp_path, example, place,
                                                       value, change):
    eb.open_page(driver, eb.write_page(example, tmp_path / "page.html"))
    before = eb.page_report(driver)
    eb.type_into(driver, place, value)
    expected = eb.solve_json(edited(tmp_path, example, change))
    assert eb.page_report(driver) != before
    check_figures(driver, expected)
    assert console_errors(driver) == []


def test_the_method_tolerance_and_names_chosen_in_the_page(driver, tmp_path):
    example = "examples/three-class.json"
    eb.open_page(driver, eb.write_page(example, tmp_path / "page.html"))
    from selenium.webdriver.support.ui import Select
    Select(driver.find_element("id", "method")).select_by_visible_text("LINEARIZER")
    eb.type_into(driver, "tolerance", 1e-9)
    eb.type_into(driver, "stations[0].name", "front end")

    def change(d):
        d.update(method="LINEARIZER", tolerance=1e-9)
        old = d["stations"][0]["name"]
        d["stations"][0]["name"] = "front end"
        for entry in d["demands"]:
            if entry["station"] == old:
                entry["station"] = "front end"
    expected = eb.solve_json(edited(tmp_path, example, change))
    check_figures(driver, expected)
    assert driver.find_element("id", "solved-by").text.startswith(
        f"solved by LINEARIZER in {expected['passes']} passes over ")


# A value typed, the value that puts it right, and the bad value in the file.
REFUSALS = [
    ("examples/two-class.json", "demands[0].demand", -0.5, 0.5,
     lambda d: d["demands"][0].update(demand=-0.5)),
    ("examples/mixed.json", "classes[0].rate", 50, 0.5,
     lambda d: d["classes"][0].update(rate=50)),
    ("examples/two-class.json", "classes[0].population", "NaN", 4,
     lambda d: d["classes"][0].update(population="NaN")),
]


@pytest.mark.parametrize("example,place,bad,good,change", REFUSALS, ids=lambda e: str(e))
def test_a_refused_value_shows_the_message_at_its_field_and_keeps_the_page(
        driver, tmp_path, example, place, bad, good, change):
    eb.open_page(driver, eb.write_page(example, tmp_path / "page.html"))
    last_good = eb.page_report(driver)
    eb.type_into(driver, place, bad)
    message = vorn_message(edited(tmp_path, example, change), place)
    assert eb.field_message(driver, place) == message
    assert driver.find_element("id", "status").text.startswith(message)
    assert eb.page_report(driver) == last_good
    check_figures(driver, eb.solve_json(example))
    eb.type_into(driver, place, good)
    assert eb.field_message(driver, place) is None
    assert driver.find_element("id", "status").text == ""
    check_figures(driver, eb.solve_json(example))
    assert console_errors(driver) == []


def choose(driver, select_id, value):
    from selenium.webdriver.support.ui import Select
    Select(driver.find_element("id", select_id)).select_by_value(value)
    eb.settle(driver)


# What the page's what-if controls are set to, and the same sweep by vorn.
CHARTS = [
    ("examples/two-class.json", {"wi-parameter": "population", "wi-class": "a"},
     {"from": 1, "to": 12}, ["--stream", "a", "--from", 1, "--to", 12]),
    ("examples/central-server.json", {"wi-parameter": "servers", "wi-station": "Disk1"},
     {"from": 1, "to": 4}, ["--servers", "Disk1", "--from", 1, "--to", 4]),
    ("examples/two-class.json", {"wi-parameter": "mix", "wi-class": "a", "wi-second": "b"},
     {"total": 7, "from": 0, "to": 1}, ["--mix", "a,b", "--total", 7, "--from", 0, "--to", 1]),
    ("examples/mixed.json", {"wi-parameter": "demand", "wi-class": "web", "wi-station": "Disk1"},
     {"from": 0, "to": 0.8, "step": 0.1},
     ["--stream", "web", "--node", "Disk1", "--demand", "--from", 0, "--to", 0.8, "--step", 0.1]),
    ("examples/three-class.json", {"wi-parameter": "think time", "wi-class": "c"},
     {"from": 0, "to": 12, "step": 1.5}, ["--think", "c", "--from", 0, "--to", 12, "--step", 1.5]),
]


@pytest.mark.parametrize("example,choices,range_,sweep", CHARTS, ids=lambda e: str(e))
def test_the_what_if_chart_is_the_studios(driver, tmp_path, example, choices, range_, sweep):
    eb.open_page(driver, eb.write_page(example, tmp_path / "page.html"))
    for select_id, value in choices.items():
        choose(driver, select_id, value)
    for place, value in range_.items():
        eb.type_into(driver, place, value)
    chart = tmp_path / "cli.svg"
    eb.vorn("sweep", example, *sweep, "--svg", chart)
    assert driver.execute_script("return window.vornPage.svg") == chart.read_text()
    assert console_errors(driver) == []


def test_a_negative_think_time_is_refused_at_its_field(driver, tmp_path):
    example = "examples/three-class.json"
    eb.open_page(driver, eb.write_page(example, tmp_path / "page.html"))
    choose(driver, "wi-parameter", "think time")
    svg = driver.execute_script("return window.vornPage.svg")
    eb.type_into(driver, "from", -1)
    refusal = eb.vorn("sweep", example, "--think", "a", "--from", -1, "--to", 3, check=False)
    assert refusal.stderr == "vorn: think times are not negative: --from -1\n"
    assert eb.field_message(driver, "from") == "think times are not negative: from -1"
    assert driver.execute_script("return window.vornPage.svg") == svg
    assert console_errors(driver) == []


def test_a_costly_chart_is_solved_over_frames_and_shown_whole(driver, tmp_path):
    example = "examples/priority.json"  # SCA, a millisecond or more per point
    eb.open_page(driver, eb.write_page(example, tmp_path / "page.html"))
    choose(driver, "wi-parameter", "population")
    choose(driver, "wi-class", "online")
    eb.type_into(driver, "from", 1)
    driver.execute_script("window.vornPage.sliceTimings.length = 0")
    eb.type_into(driver, "to", 40)
    assert len(driver.execute_script("return window.vornPage.sliceTimings")) > 1
    chart = tmp_path / "cli.svg"
    eb.vorn("sweep", example, "--stream", "online", "--from", 1, "--to", 40, "--svg", chart)
    assert driver.execute_script("return window.vornPage.svg") == chart.read_text()
    # A change while the points are solved starts the chart afresh on the new model.
    driver.execute_script("""
        const to = document.querySelector('[data-place="to"]');
        to.value = "30"; to.dispatchEvent(new Event("change"));
        requestAnimationFrame(() => requestAnimationFrame(() => {
          to.value = "35"; to.dispatchEvent(new Event("change"));
          window.secondChangeMade = true; }));""")
    # The frames may come late on a loaded machine: settle once both changes are made.
    eb.wait_until(driver, "return window.secondChangeMade === true")
    eb.settle(driver)
    eb.vorn("sweep", example, "--stream", "online", "--from", 1, "--to", 35, "--svg", chart)
    assert driver.execute_script("return window.vornPage.svg") == chart.read_text()
    assert console_errors(driver) == []


def test_the_chart_carries_the_bounds_and_a_dragged_range(driver, tmp_path):
    example = "examples/two-class.json"
    eb.open_page(driver, eb.write_page(example, tmp_path / "page.html"))
    for bound in ("throughput-asymptotic", "response-asymptotic", "throughput-optimal"):
        assert driver.find_elements("css selector", f"#chart #{bound}"), bound
    points = lambda: driver.execute_script("return window.vornPage.chartPoints")
    before = points()
    driver.execute_script("const d = document.getElementById('wi-drag');"
                          "d.value = 1000; d.dispatchEvent(new Event('input'));")
    eb.settle(driver)
    to = int(eb.field(driver, "to").get_attribute("value"))
    assert to > before and points() == to
    # A range the studio refuses is said at its field; the chart stays.
    svg = driver.execute_script("return window.vornPage.svg")
    eb.type_into(driver, "from", 0)
    refusal = eb.vorn("sweep", example, "--stream", "a", "--from", 0, "--to", to, check=False)
    assert eb.field_message(driver, "from") in refusal.stderr.replace("--from", "from")
    assert driver.execute_script("return window.vornPage.svg") == svg


def test_the_exported_model_reads_back_as_the_edited_model(driver, tmp_path, downloads):
    example = "examples/two-class.json"
    eb.open_page(driver, eb.write_page(example, tmp_path / "page.html"))
    eb.type_into(driver, "classes[0].population", 6)
    driver.find_element("id", "save-json").click()
    exported = wait_for(downloads / "Two-classes.json")
    again = eb.solve_json(exported)
    same(again, eb.solve_json(edited(tmp_path, example,
                                     lambda d: d["classes"][0].update(population=6))))
    driver.find_element("id", "export-csv").click()
    assert wait_for(downloads / "Two-classes.csv").read_text() == \
        eb.vorn("solve", "--format", "csv", exported).stdout
    driver.find_element("id", "export-svg").click()
    assert wait_for(downloads / "Two-classes.svg").read_text().startswith("<?xml")
    # The .jmva is the file vorn convert writes, with the same losses said,
    # and solves to the page's figures (its think times as a delay station).
    driver.find_element("id", "save-jmva").click()
    jmva = wait_for(downloads / "Two-classes.jmva")
    converted = tmp_path / "converted.jmva"
    losses = eb.vorn("convert", exported, converted).stderr.splitlines()
    assert jmva.read_text() == converted.read_text()
    assert losses and driver.find_element("id", "status").text == "In the .jmva file: " + "; ".join(
        line.removeprefix(f"vorn: warning: {converted}: ") for line in losses)
    from_jmva, page = eb.solve_json(jmva), eb.page_report(driver)
    for got, want in zip(from_jmva["classes"], page["classes"]):
        same(got["throughput"], want["throughput"], got["name"])
    stations = {s["name"]: s for s in from_jmva["stations"]}
    for want in page["stations"]:
        for key in ("utilization", "queue_length", "residence_time"):
            same(stations[want["name"]][key], want[key], f"{want['name']}.{key}")


def test_stations_and_classes_added_and_removed(driver, tmp_path):
    example = "examples/two-class.json"
    eb.open_page(driver, eb.write_page(example, tmp_path / "page.html"))
    eb.click(driver, "#add-station")
    assert len(eb.page_report(driver)["stations"]) == 4
    eb.click(driver, "#add-class")
    assert driver.find_element("id", "status").text.startswith(
        "class \"class 3\" has no demand at any station")
    cell = driver.find_element("css selector", '#demands input[data-cls="class 3"][data-station="n0"]')
    cell.send_keys("0.2\t")
    eb.settle(driver)
    report = eb.page_report(driver)
    assert [c["name"] for c in report["classes"]] == ["a", "b", "class 3"]
    assert report["stations"][0]["classes"][2]["utilization"] > 0
    eb.click(driver, "#classes button.remove")
    eb.click(driver, "#stations button.remove", 2)
    report = eb.page_report(driver)
    assert [c["name"] for c in report["classes"]] == ["b", "class 3"]
    assert [s["name"] for s in report["stations"]] == ["n0", "n1", "station 4"]
    assert console_errors(driver) == []


def test_the_python_module_writes_a_page_of_the_model(driver, tmp_path):
    vorn = pytest.importorskip("vorn")
    example = "examples/three-class.json"
    page = tmp_path / "python.html"
    vorn.explore(example, page)
    eb.open_page(driver, page)
    expected = eb.solve_json(example)
    report = eb.page_report(driver)
    for key in ("classes", "stations", "system"):
        same(report[key], expected[key], key)


def test_the_page_goes_beside_the_model_unless_named(tmp_path):
    model = tmp_path / "central.json"
    model.write_text(open("examples/central-server.json").read())
    eb.vorn("explore", model)
    assert "VornModule" in (tmp_path / "central.html").read_text()


@pytest.mark.parametrize("args,message", [
    (["explore", "-"], "vorn: explore - needs -o FILE.html to name the page"),
    (["explore", "missing.json", "-o", "x.html"], "missing.json"),
    (["explore", "examples/open.json", "-o", "examples/open.json"], "is the model file"),
])
def test_a_page_that_cannot_be_written_is_one_line_and_status_2(args, message):
    run = eb.vorn(*args, check=False)
    assert run.returncode == 2
    assert message in run.stderr and run.stderr.count("\n") == 1


def test_a_model_refused_from_the_start_shows_why_and_its_tables(driver, tmp_path):
    model = edited(tmp_path, "examples/mixed.json", lambda d: d["classes"][0].update(rate=50))
    eb.open_page(driver, eb.write_page(model, tmp_path / "page.html"))
    assert driver.find_element("id", "status").text == vorn_message(model, "")
    assert eb.field(driver, "classes[0].rate").get_attribute("value") == "50"
    eb.type_into(driver, "classes[0].rate", 0.5)
    check_figures(driver, eb.solve_json("examples/mixed.json"))
    assert console_errors(driver) == []
