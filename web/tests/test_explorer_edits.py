"""The explorer page trusted with a model: a refused edit leaves the model
exactly as it was and is said at the row edited, undo and redo of every
edit, method switches that strand nothing, the layout at a working screen's
size, and solves in a worker that a new edit cancels."""
import json
import os
import sys

import pytest

sys.path.insert(0, os.path.dirname(__file__))
import explorer_browser as eb  # noqa: E402
from explorer_checks import (check_figures, console_errors, edited,  # noqa: E402
                             in_station_and_class_keys, vorn_message, wait_for)

eb.skip_unless_testable(pytest)


def page_model(driver):
    """The page's model as its text, to the byte."""
    return driver.execute_script("return JSON.stringify(window.vornPage.model)")


def status(driver):
    return driver.find_element("id", "status").text


def choose(driver, select_id, text):
    from selenium.webdriver.support.ui import Select
    Select(driver.find_element("id", select_id)).select_by_visible_text(text)
    eb.settle(driver)


def renamed(document, rows, key, old, new):
    """The file with a row renamed and the demands that name it following."""
    for row in document[rows]:
        if row["name"] == old:
            row["name"] = new
    for demand in document["demands"]:
        if demand[key] == old:
            demand[key] = new


# A rename to a name another row holds, said at the row renamed; then the
# row named back and another name given, each as the file would be.
RENAMES = [
    ("examples/central-server.json", "stations", "station", 1, "Disk1", "CPU",
     'duplicate station name "CPU" (also stations[0])'),
    ("examples/central-server.json", "stations", "station", 0, "CPU", "Disk2",
     'duplicate station name "Disk2" (also stations[2])'),
    ("examples/three-class.json", "classes", "class", 1, "b", "c",
     'duplicate class name "c" (also classes[2])'),
    ("examples/three-class.json", "classes", "class", 0, "a", "b",
     'duplicate class name "b" (also classes[1])'),
]


@pytest.mark.parametrize("example,rows,key,index,name,taken,message", RENAMES,
                         ids=lambda e: str(e))
def test_a_refused_rename_leaves_the_model_exactly_as_it_was(driver, tmp_path, example, rows,
                                                              key, index, name, taken, message):
    eb.open_page(driver, eb.write_page(example, tmp_path / "page.html"))
    first = page_model(driver)
    place = f"{rows}[{index}].name"
    eb.type_into(driver, place, taken)
    assert eb.field_message(driver, place) == message
    assert status(driver) == message
    assert page_model(driver) == first
    eb.type_into(driver, place, name)
    assert eb.field_message(driver, place) is None and status(driver) == ""
    assert page_model(driver) == first
    # Later edits hear nothing of the refused one, and the model is the file's.
    eb.type_into(driver, "demands[0].demand", 0.15)
    assert driver.find_elements("css selector", ".message") == []
    eb.type_into(driver, place, "renamed")

    def change(d):
        d["demands"][0]["demand"] = 0.15
        renamed(d, rows, key, name, "renamed")
    check_figures(driver, eb.solve_json(edited(tmp_path, example, change)))
    assert console_errors(driver) == []


# Edits the studio refuses, by its reader or by the engine, each said at
# its field with the model left as it was.
REFUSED = [
    ("examples/two-class.json", "demands[0].demand", -0.5),
    ("examples/two-class.json", "classes[0].population", "NaN"),
    ("examples/mixed.json", "classes[0].rate", 50),
    ("examples/central-server.json", "stations[1].servers", 0),
    ("examples/load-dependent.json", "stations[1].rates", "1, -2"),
]


@pytest.mark.parametrize("example,place,bad", REFUSED, ids=lambda e: str(e))
def test_a_refused_edit_keeps_the_model_and_says_why_at_its_field(driver, tmp_path, example,
                                                                  place, bad):
    eb.open_page(driver, eb.write_page(example, tmp_path / "page.html"))
    first, report = page_model(driver), eb.page_report(driver)
    eb.type_into(driver, place, bad)
    path = tmp_path / "bad.json"
    document = in_station_and_class_keys(json.loads(open(example).read()))
    document.pop("whatif", None)
    field_path, key = place.rsplit(".", 1)
    rows, index = field_path.rstrip("]").split("[")
    value = [float(v) for v in bad.split(",")] if key == "rates" else bad
    if bad == "NaN":
        value = "NaN"
    document[rows][int(index)][key] = value
    path.write_text(json.dumps(document))
    message = vorn_message(path, place)
    assert eb.field_message(driver, place) == message
    assert page_model(driver) == first and eb.page_report(driver) == report
    # The next edit is made to the model as it was.
    other = driver.execute_script(
        "return [...document.querySelectorAll('#demands input[data-place]')]"
        ".map((i) => i.dataset.place).find((p) => p !== arguments[0])", place)
    eb.type_into(driver, other, 0.125)
    assert driver.find_elements("css selector", ".message") == []
    assert console_errors(driver) == []


def test_switching_the_method_never_leaves_a_refusal_of_its_own(driver, tmp_path, downloads):
    example = "examples/three-class.json"
    eb.open_page(driver, eb.write_page(example, tmp_path / "page.html"))
    choose(driver, "method", "LINEARIZER")
    eb.type_into(driver, "tolerance", 1e-9)
    choose(driver, "method", "EXACT")
    assert status(driver) == "" and driver.find_elements("css selector", ".message") == []
    assert json.loads(page_model(driver)).get("tolerance") is None
    check_figures(driver, eb.solve_json(edited(tmp_path, example,
                                               lambda d: d.update(method="EXACT"))))
    # The .jmva and CSV buttons work on the model as switched.
    for button, name in (("save-jmva", "Three-classes.jmva"), ("export-csv", "Three-classes.csv")):
        (downloads / name).unlink(missing_ok=True)
        eb.click(driver, "#" + button)
        assert wait_for(downloads / name).read_text() != ""
    # The tolerance put aside comes back with an approximate method.
    choose(driver, "method", "APPROX")
    assert json.loads(page_model(driver))["tolerance"] == 1e-9
    check_figures(driver, eb.solve_json(edited(
        tmp_path, example, lambda d: d.update(method="APPROX", tolerance=1e-9))))


def test_a_method_the_engine_refuses_for_the_model_is_undone_at_the_select(driver, tmp_path):
    example = "examples/multi-server-two-times.json"
    eb.open_page(driver, eb.write_page(example, tmp_path / "page.html"))
    first = page_model(driver)
    choose(driver, "method", "EXACT")
    refused = vorn_message(edited(tmp_path, example, lambda d: d.update(method="EXACT")), "")
    assert eb.field_message(driver, "method") == refused
    assert page_model(driver) == first
    assert driver.find_element("id", "method").get_attribute("value") == "AUTO"
    check_figures(driver, eb.solve_json(example))


def test_the_approximation_notes_of_vorn_solve_are_shown(driver, tmp_path):
    example = "examples/multi-server-two-times.json"
    eb.open_page(driver, eb.write_page(example, tmp_path / "page.html"))
    text = eb.vorn("solve", example).stdout
    notes = [line for line in text.splitlines() if line.startswith("Approximate: ")]
    assert notes
    assert driver.find_element("id", "notes").text.splitlines() == notes
    assert driver.find_element("id", "solved-by").text == "solved by " + eb.solve_json(example)["method"]


def undo_button(driver):
    eb.click(driver, "#undo")


def undo_key(driver):
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.keys import Keys
    driver.find_element("id", "title").click()
    ActionChains(driver).key_down(Keys.CONTROL).send_keys("z").key_up(Keys.CONTROL).perform()
    eb.settle(driver)


def redo_key(driver):
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.common.keys import Keys
    driver.find_element("id", "title").click()
    ActionChains(driver).key_down(Keys.CONTROL).key_down(Keys.SHIFT).send_keys("z") \
        .key_up(Keys.SHIFT).key_up(Keys.CONTROL).perform()
    eb.settle(driver)


def test_undo_of_ten_mixed_edits_returns_the_first_model_byte_for_byte(driver, tmp_path,
                                                                       downloads):
    example = "examples/central-server.json"
    eb.open_page(driver, eb.write_page(example, tmp_path / "page.html"))
    first = page_model(driver)
    (downloads / "Central-server.json").unlink(missing_ok=True)
    eb.click(driver, "#save-json")
    first_file = wait_for(downloads / "Central-server.json").read_text()
    edits = [
        lambda: eb.type_into(driver, "demands[0].demand", 0.25),
        lambda: eb.type_into(driver, "classes[0].population", 12),
        lambda: eb.type_into(driver, "stations[1].name", "Disk A"),
        lambda: eb.click(driver, "#add-station"),
        lambda: choose_in_table(driver, "stations[2].sched", "PSHR"),
        lambda: eb.type_into(driver, "stations[0].servers", 2),
        lambda: choose(driver, "method", "APPROX"),
        lambda: eb.type_into(driver, "tolerance", 1e-8),
        lambda: eb.click(driver, "#add-class"),
        lambda: eb.click(driver, "#stations button.remove", 3),
    ]
    states = [first]
    for make in edits:
        make()
        states.append(page_model(driver))
    assert len(set(states)) == len(states)  # every edit changed the model
    last = states[-1]
    for i in range(10):
        (undo_key if i % 2 else undo_button)(driver)
        assert page_model(driver) == states[-2 - i]
    assert page_model(driver) == first
    assert driver.find_element("id", "undo").get_attribute("disabled") == "true"
    check_figures(driver, eb.solve_json(example))
    (downloads / "Central-server.json").unlink()
    eb.click(driver, "#save-json")
    assert wait_for(downloads / "Central-server.json").read_text() == first_file
    for i in range(10):
        (redo_key if i % 2 else lambda d: eb.click(d, "#redo"))(driver)
        assert page_model(driver) == states[i + 1]
    assert page_model(driver) == last
    assert console_errors(driver) == []


def choose_in_table(driver, place, value):
    from selenium.webdriver.support.ui import Select
    Select(eb.field(driver, place)).select_by_value(value)
    eb.settle(driver)


def test_an_edit_undone_then_another_made_drops_the_redo(driver, tmp_path):
    eb.open_page(driver, eb.write_page("examples/two-class.json", tmp_path / "page.html"))
    eb.type_into(driver, "demands[0].demand", 0.75)
    undo_button(driver)
    assert driver.find_element("id", "redo").get_attribute("disabled") is None
    eb.type_into(driver, "demands[1].demand", 0.5)
    assert driver.find_element("id", "redo").get_attribute("disabled") == "true"


def box(driver, element_id):
    return driver.execute_script(
        "const r = document.getElementById(arguments[0]).getBoundingClientRect();"
        "return [r.left, r.top, r.right, r.bottom, innerWidth, innerHeight];", element_id)


@pytest.mark.parametrize("size", [(1366, 768), (1920, 1080)], ids=lambda s: f"{s[0]}x{s[1]}")
def test_model_results_and_chart_are_in_view_together(driver, tmp_path, size):
    eb.set_viewport(driver, *size)
    try:
        eb.open_page(driver, eb.write_page("examples/central-server.json", tmp_path / "page.html"))
        driver.save_screenshot(str(tmp_path / f"page-{size[0]}x{size[1]}.png"))
        left, top, right, bottom, width, height = box(driver, "chart")
        assert 0 <= left < right <= width and 0 <= top < bottom <= height
        svg = driver.execute_script(
            "const r = document.querySelector('#chart svg').getBoundingClientRect();"
            "return [r.left, r.top, r.right, r.bottom];")
        assert 0 <= svg[0] < svg[2] <= width and 0 <= svg[1] < svg[3] <= height
        assert svg[3] - svg[1] > height / 3  # a chart one reads, not a thumbnail
        for pane in ("stations", "class-results", "station-results"):
            left, top, right, bottom, width, height = box(driver, pane)
            assert 0 <= left and top >= 0 and bottom <= height, pane
        assert driver.execute_script("return document.scrollingElement.scrollHeight") <= height
    finally:
        eb.set_viewport(driver, None, None)


def test_the_chart_range_follows_the_model_and_the_slider_the_range_typed(driver, tmp_path):
    example = "examples/two-class.json"
    eb.open_page(driver, eb.write_page(example, tmp_path / "page.html"))
    eb.type_into(driver, "classes[0].population", 30)
    assert eb.field(driver, "to").get_attribute("value") == "60"
    chart = tmp_path / "cli.svg"
    changed = edited(tmp_path, example, lambda d: d["classes"][0].update(population=30))
    eb.vorn("sweep", changed, "--stream", "a", "--from", 1, "--to", 60, "--svg", chart)
    assert driver.execute_script("return window.vornPage.svg") == chart.read_text()
    # A range typed stays, and the slider reaches twice its end.
    eb.type_into(driver, "to", 100)
    eb.type_into(driver, "classes[0].population", 40)
    assert eb.field(driver, "to").get_attribute("value") == "100"
    driver.execute_script("const d = document.getElementById('wi-drag');"
                          "d.value = 1000; d.dispatchEvent(new Event('input'));")
    eb.settle(driver)
    assert eb.field(driver, "to").get_attribute("value") == "200"
    assert driver.execute_script("return window.vornPage.chartPoints") == 200


def test_methods_compared_side_by_side_with_their_difference_to_exact(driver, tmp_path):
    # Three classes, two of them of one job, so that MARKOV's chains along the chart stay small.
    small = edited(tmp_path, "examples/three-class.json", lambda d: [
        c.update(population=1) for c in d["classes"] if c["name"] != "a"])
    example = str(small.rename(tmp_path / "small.json"))
    eb.open_page(driver, eb.write_page(example, tmp_path / "page.html"))
    offered = [b.get_attribute("value")
               for b in driver.find_elements("css selector", "#compare input")]
    assert offered == ["EXACT", "RECAL", "APPROX", "LINEARIZER", "MARKOV"]
    for method in offered:
        driver.find_element("css selector", f'#compare input[value="{method}"]').click()
        eb.settle(driver)
    solved = {m: eb.solve_json(edited(tmp_path, example, lambda d, m=m: d.update(method=m)))
              for m in offered}
    rows = driver.execute_script("""
        return [...document.querySelectorAll('#compare-results tr[data-figure]')].map((r) =>
          [r.dataset.figure, [...r.querySelectorAll('td[data-value]')].map((c) => c.dataset.value)]);""")
    figures = dict(rows)
    for c in solved["EXACT"]["classes"]:
        got = [float(v) for v in figures[f"throughput/{c['name']}/"]]
        want = [solved[m]["classes"][[x["name"] for x in solved[m]["classes"]].index(c["name"])]
                ["throughput"] for m in offered]
        assert got[0] == pytest.approx(want[0], rel=1e-12)
        for k, m in enumerate(offered[1:], 1):
            assert got[2 * k - 1] == pytest.approx(want[k], rel=1e-12), m
            assert got[2 * k] == pytest.approx((want[k] - want[0]) / abs(want[0]), rel=1e-9), m
    # The chart draws each method's lines beside the model's own.
    svg = driver.execute_script("return window.vornPage.svg")
    # (its own method, EXACT, drawn once)
    assert f'id="throughput-0-{len(offered)}" class="series"' not in svg
    for k, method in enumerate(offered[1:], 1):
        assert f'id="throughput-0-{k}" class="series"' in svg, method
        assert f">a ({method})<" in svg, method
    assert svg.count(">a (EXACT)<") == 2  # in the throughput and response panels
    for method in offered:
        driver.find_element("css selector", f'#compare input[value="{method}"]').click()
        eb.settle(driver)
    assert driver.find_element("id", "compare-details").get_attribute("hidden") == "true"
    chart = tmp_path / "cli.svg"
    eb.vorn("sweep", example, "--stream", "a", "--from", 1, "--to", 10, "--svg", chart)
    assert driver.execute_script("return window.vornPage.svg") == chart.read_text()
    assert console_errors(driver) == []


def long_model(tmp_path, population):
    """Three batch classes that EXACT solves for seconds."""
    document = {"model": "long", "method": "EXACT",
                "stations": [{"name": n, "sched": "FCFS"} for n in "ABC"],
                "classes": [{"name": c, "kind": "BATCH", "population": population}
                            for c in "xyz"],
                "demands": [{"station": n, "class": c, "demand": d}
                            for n, c, d in (("A", "x", 0.1), ("B", "y", 0.2), ("C", "z", 0.3),
                                            ("A", "y", 0.1), ("B", "z", 0.2), ("C", "x", 0.3))]}
    path = tmp_path / "long.json"
    path.write_text(json.dumps(document))
    return path


def open_while_solving(driver, page_path):
    driver.get("file://" + os.path.abspath(page_path))
    while not driver.execute_script("return !!(window.vornPage && window.vornPage.ready)"):
        pass


def test_the_page_answers_while_it_solves_and_a_new_edit_cancels_the_solve(driver, tmp_path):
    model = long_model(tmp_path, 1000)
    open_while_solving(driver, eb.write_page(model, tmp_path / "page.html"))
    assert driver.execute_script("return window.vornPage.solving")
    # An edit is checked at once while the worker solves.
    from selenium.webdriver.common.keys import Keys
    field = eb.field(driver, "classes[0].population")
    field.send_keys(Keys.CONTROL, "a")
    field.send_keys("-1" + Keys.TAB)
    assert eb.field_message(driver, "classes[0].population") is not None
    assert driver.execute_script("return window.vornPage.solving")
    # A new edit ends the solve of the model before it.
    eb.type_into(driver, "classes[0].population", 5)
    assert driver.execute_script("return window.vornPage.restarts") == 1
    check_figures(driver, eb.solve_json(edited(tmp_path, model,
                                               lambda d: d["classes"][0].update(population=5))))
    assert console_errors(driver) == []


def test_cancel_stops_the_solve_and_keeps_the_model(driver, tmp_path):
    model = long_model(tmp_path, 1000)
    open_while_solving(driver, eb.write_page(model, tmp_path / "page.html"))
    first = page_model(driver)
    driver.execute_script("document.getElementById('cancel').click()")
    assert not driver.execute_script(
        "const p = window.vornPage; return p.solving || p.chartPending")
    assert status(driver).startswith("Stopped")
    assert page_model(driver) == first
    # The worker started afresh solves the next edit.
    eb.type_into(driver, "classes[0].population", 3)
    eb.type_into(driver, "classes[1].population", 4)
    eb.type_into(driver, "classes[2].population", 2)

    def change(d):
        for i, n in ((0, 3), (1, 4), (2, 2)):
            d["classes"][i]["population"] = n
    check_figures(driver, eb.solve_json(edited(tmp_path, model, change)))


def test_a_chart_longer_than_a_frame_shows_its_progress(driver, tmp_path):
    example = "examples/priority.json"  # SCA, a millisecond or more per point
    eb.open_page(driver, eb.write_page(example, tmp_path / "page.html"))
    driver.execute_script("""
        const p = window.vornPage; p.seen = [];
        new MutationObserver(() => { if (!document.getElementById('progress').hidden)
          p.seen.push(document.getElementById('progress-text').textContent); })
          .observe(document.getElementById('progress'), {attributes: true, childList: true,
                                                         subtree: true, characterData: true});
        new MutationObserver(() => { if (document.getElementById('chart').classList
                                         .contains('pending')) p.seen.push('pending'); })
          .observe(document.getElementById('chart'), {attributes: true});""")
    eb.type_into(driver, "to", 400)
    seen = driver.execute_script("return window.vornPage.seen")
    assert any(t.startswith("Chart: ") and t.endswith(" of 400 points solved") for t in seen), seen
    assert "pending" in seen  # the chart before dimmed from the next frame on
    assert driver.find_element("id", "progress").get_attribute("hidden") == "true"
    assert "pending" not in driver.find_element("id", "chart").get_attribute("class")


def test_a_model_of_many_stations_shows_the_first_hundred_until_asked(driver, tmp_path):
    document = {"model": "many", "method": "APPROX",
                "stations": [{"name": f"s{k}", "sched": "FCFS"} for k in range(120)],
                "classes": [{"name": "c", "kind": "BATCH", "population": 3}],
                "demands": [{"station": f"s{k}", "class": "c", "demand": 0.01} for k in range(120)]}
    path = tmp_path / "many.json"
    path.write_text(json.dumps(document))
    eb.open_page(driver, eb.write_page(path, tmp_path / "page.html"))
    rows = lambda table: len(driver.find_elements("css selector", f"#{table} tr th.name"))  # noqa: E731
    assert rows("demands") == 100
    assert len(eb.page_report(driver)["stations"]) == 120
    eb.click(driver, "#demands button.more")
    assert rows("demands") == 120
    eb.type_into(driver, "demands[119].demand", 0.02)
    check_figures(driver, eb.solve_json(edited(tmp_path, path,
                                               lambda d: d["demands"][119].update(demand=0.02))))


def test_an_edit_solved_at_once_ends_a_long_solve_in_the_worker(driver, tmp_path):
    model = long_model(tmp_path, 1000)
    open_while_solving(driver, eb.write_page(model, tmp_path / "page.html"))
    choose(driver, "method", "APPROX")  # a few passes, solved on the page's own thread
    assert driver.execute_script("return window.vornPage.restarts") == 1
    check_figures(driver, eb.solve_json(edited(tmp_path, model,
                                               lambda d: d.update(method="APPROX"))))
