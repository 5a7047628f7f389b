"""A planner's own files in the explorer page: opened by the studio's
readers (picker and drag and drop), saved as JSON, .jmva and solved .jmva
as `vorn` writes them, with the file's what-if charted and kept, and
opened again to the same model, what-if and figures."""
import glob
import json
import os
import re
import sys

import pytest

sys.path.insert(0, os.path.dirname(__file__))
import explorer_browser as eb  # noqa: E402
from explorer_checks import (check_figures, console_errors,  # noqa: E402
                             in_station_and_class_keys, same, wait_for)

eb.skip_unless_testable(pytest)

FILES = sorted(glob.glob("examples/*.json") + glob.glob("examples/*.jmva") +
               glob.glob("tools/vorn/tests/jmt/*.jmva"))
BLANK = "examples/open.json"  # the page a file is opened into


def open_file(driver, path):
    """Opens the file through the page's file picker."""
    picker = driver.find_element("id", "open-file")
    driver.execute_script("arguments[0].hidden = false", picker)
    picker.send_keys(os.path.abspath(path))
    driver.execute_script("arguments[0].hidden = true", picker)
    eb.settle(driver)


def drop_file(driver, name, text):
    """Drops a file of that name and text on the page, as a user drags one."""
    driver.execute_script("""
        const transfer = new DataTransfer();
        transfer.items.add(new File([arguments[1]], arguments[0]));
        document.body.dispatchEvent(new DragEvent("drop", {dataTransfer: transfer, bubbles: true,
                                                           cancelable: true}));""", name, text)
    driver.execute_script("return 0")  # the FileReader's load comes after the event
    eb.settle(driver)


def save(driver, downloads, button, name=None, into=None):
    """Clicks the save button and returns the file the browser saved (of
    that name, when given), moved into the folder `into` when given."""
    import time
    for old in downloads.iterdir():
        old.unlink()
    eb.click(driver, "#" + button)
    end = time.monotonic() + 10
    while True:
        done = [p for p in downloads.iterdir() if not p.name.endswith(".crdownload")]
        if done:
            (path,) = done
            assert name is None or path.name == name
            wait_for(path)
            return path.rename(into / path.name) if into else path
        assert time.monotonic() < end, "no download"
        time.sleep(0.05)


def has_what_if(path):
    text = open(path).read()
    return "<whatIf" in text or '"whatif"' in text


def page_state(driver):
    return driver.execute_script(
        "const p = window.vornPage; return [JSON.stringify(p.model), JSON.stringify(p.whatIf)]")


def wait_until_loaded(driver, name):
    import time
    end = time.monotonic() + 10
    while driver.execute_script("return window.vornPage.model.model") != name:
        assert time.monotonic() < end, driver.find_element("id", "status").text
        time.sleep(0.02)
    eb.settle(driver)


@pytest.mark.parametrize("path", FILES, ids=os.path.basename)
def test_a_file_opened_saved_and_opened_again_is_the_same(driver, tmp_path, downloads, path):
    eb.open_page(driver, eb.write_page(BLANK, tmp_path / "page.html"))
    open_file(driver, path)
    model = eb.solve_json(path)["model"]
    wait_until_loaded(driver, model)
    check_figures(driver, eb.solve_json(path))
    # The file's what-if is the chart's, as `vorn solve --svg` draws it.
    if has_what_if(path):
        chart = tmp_path / "cli.svg"
        eb.vorn("solve", path, "--svg", chart)
        assert driver.execute_script("return window.vornPage.svg") == chart.read_text()
    jmva = path.endswith(".jmva")
    saved = save(driver, downloads, "save-jmva" if jmva else "save-json", into=tmp_path)
    assert saved.suffix == (".jmva" if jmva else ".json")
    # The same model, what-if and figures, as `vorn solve` reports them all.
    same(json.loads(eb.vorn("solve", "--format", "json", saved).stdout),
         json.loads(eb.vorn("solve", "--format", "json", path).stdout))
    # The solved .jmva is `vorn solve --format jmva`'s of the same model
    # (and of what else a .jmva file held, its reference stations).
    solved_text = eb.vorn("solve", "--format", "jmva", path if jmva else saved).stdout
    state = page_state(driver)
    (tmp_path / "solved").mkdir()
    solved = save(driver, downloads, "save-solved", into=tmp_path / "solved")
    assert solved.read_text() == solved_text
    for again in (saved, solved) if jmva else (saved,):
        open_file(driver, again)
        wait_until_loaded(driver, model)
        assert page_state(driver) == state, again
        check_figures(driver, eb.solve_json(path))
    steps = driver.execute_script("return window.vornPage.history.length")
    assert steps == (3 if jmva else 2)  # the blank page, the file, each file saved
    assert console_errors(driver) == []


@pytest.mark.parametrize("path", glob.glob("tools/vorn/tests/jmt/*.jmva"), ids=os.path.basename)
def test_the_page_vorn_explore_writes_of_a_jmva_file_solves_it_as_vorn_does(driver, tmp_path,
                                                                           path):
    eb.open_page(driver, eb.write_page(path, tmp_path / "page.html"))
    check_figures(driver, eb.solve_json(path))
    assert console_errors(driver) == []


# The what-ifs of a JSON model file, every kind the reader takes.
WHAT_IFS = [
    ({"type": "population", "class": "users", "values": [1, 2, 4, 8]}, "population", "users"),
    ({"type": "population", "values": [0.5, 1, 1.5]}, "population factor", None),
    ({"type": "rate", "class": "web", "values": [0.1, 0.2, 0.3]}, "arrival rate", "web"),
    ({"type": "rate", "values": [0.5, 1, 2]}, "arrival rate factor", None),
    ({"type": "demand", "class": "batch", "station": "Disk", "values": [0.1, 0.2]}, "demand",
     "batch"),
    ({"type": "demand", "station": "CPU", "values": [0.5, 1, 2]}, "demand factor", None),
    ({"type": "mix", "class": "batch", "values": [0, 0.25, 0.5, 0.75, 1]}, "mix", "batch"),
]


def model_with(tmp_path, what_if):
    document = {
        "model": "Every what-if",
        "stations": [{"name": "CPU", "sched": "FCFS"}, {"name": "Disk", "sched": "FCFS"}],
        "classes": [{"name": "users", "kind": "TERM", "population": 3, "think": 2},
                    {"name": "batch", "kind": "BATCH", "population": 1},
                    {"name": "web", "kind": "TRANS", "rate": 0.1}],
        "demands": [{"station": "CPU", "class": "users", "demand": 0.2},
                    {"station": "Disk", "class": "users", "demand": 0.1},
                    {"station": "CPU", "class": "batch", "demand": 0.1},
                    {"station": "Disk", "class": "batch", "demand": 0.3},
                    {"station": "CPU", "class": "web", "demand": 0.5}],
        "whatif": what_if}
    path = tmp_path / "every.json"
    path.write_text(json.dumps(document))
    return path


@pytest.mark.parametrize("what_if,word,cls", WHAT_IFS, ids=lambda e: str(e))
def test_every_kind_of_what_if_is_charted_chosen_and_saved(driver, tmp_path, downloads,
                                                          what_if, word, cls):
    path = model_with(tmp_path, what_if)
    eb.open_page(driver, eb.write_page(path, tmp_path / "page.html"))
    assert driver.find_element("id", "wi-parameter").get_attribute("value") == word
    if cls:
        assert driver.find_element("id", "wi-class").get_attribute("value") == cls
    values = eb.field(driver, "values").get_attribute("value")
    assert [float(v) for v in values.split(",")] == what_if["values"]
    chart = tmp_path / "cli.svg"
    eb.vorn("solve", path, "--svg", chart)
    assert driver.execute_script("return window.vornPage.svg") == chart.read_text()
    # Another what-if chosen, then the file's again from the controls.
    assert not driver.find_element("id", "wi-file").is_displayed()
    from selenium.webdriver.support.ui import Select
    Select(driver.find_element("id", "wi-parameter")).select_by_value("think time")
    eb.settle(driver)
    assert driver.execute_script("return window.vornPage.svg") != chart.read_text()
    eb.click(driver, "#wi-file")
    assert driver.execute_script("return window.vornPage.svg") == chart.read_text()
    assert not driver.find_element("id", "wi-file").is_displayed()
    saved = save(driver, downloads, "save-json", "Every-what-if.json")
    assert json.loads(saved.read_text())["whatif"] == what_if
    # The .jmva carries it too, and reads back to the same what-if.
    jmva = save(driver, downloads, "save-jmva", "Every-what-if.jmva")
    back = tmp_path / "back.json"
    eb.vorn("convert", jmva, back)
    assert json.loads(back.read_text())["whatif"] == what_if
    assert console_errors(driver) == []


def test_a_what_if_chosen_in_the_page_is_saved_or_said_to_be_left_out(driver, tmp_path,
                                                                       downloads):
    eb.open_page(driver, eb.write_page("examples/central-server.json", tmp_path / "page.html"))
    # A chart the page draws of its own accord is not saved.
    saved = save(driver, downloads, "save-json", "Central-server.json")
    assert "whatif" not in json.loads(saved.read_text())
    from selenium.webdriver.support.ui import Select
    Select(driver.find_element("id", "wi-parameter")).select_by_value("demand")
    eb.settle(driver)
    Select(driver.find_element("id", "wi-station")).select_by_value("Disk1")
    eb.settle(driver)
    eb.type_into(driver, "from", 0.1)
    eb.type_into(driver, "to", 0.5)
    eb.type_into(driver, "step", 0.2)
    saved = save(driver, downloads, "save-json", "Central-server.json")
    assert json.loads(saved.read_text())["whatif"] == {
        "type": "demand", "class": "users", "station": "Disk1", "values": [0.1, 0.3, 0.5]}
    # A what-if no file holds: the file goes without it, and says so.
    Select(driver.find_element("id", "wi-parameter")).select_by_value("servers")
    eb.settle(driver)
    saved = save(driver, downloads, "save-json", "Central-server.json")
    assert "whatif" not in json.loads(saved.read_text())
    assert driver.find_element("id", "status").text == \
        "In the JSON file: saved without its what-if: a model file cannot hold a servers what-if"


def test_dropping_a_file_opens_it_and_undo_returns_to_the_model_before(driver, tmp_path):
    eb.open_page(driver, eb.write_page("examples/two-class.json", tmp_path / "page.html"))
    before = page_state(driver)
    path = "tools/vorn/tests/jmt/menasce.jmva"
    drop_file(driver, "menasce.jmva", open(path).read())
    wait_until_loaded(driver, eb.solve_json(path)["model"])
    check_figures(driver, eb.solve_json(path))
    eb.click(driver, "#undo")
    assert page_state(driver) == before
    check_figures(driver, eb.solve_json("examples/two-class.json"))


BROKEN = [
    ("broken.json", '{"model": "m", "stations": [}'),
    ("broken.jmva", "<?xml version=\"1.0\"?><model><parameters></model>"),
    ("twice.json", json.dumps({"model": "m", "stations": [{"name": "A", "sched": "FCFS"},
                                                       {"name": "A", "sched": "FCFS"}],
                               "classes": [], "demands": []})),
]


@pytest.mark.parametrize("name,text", BROKEN, ids=lambda e: str(e)[:20])
def test_a_file_the_reader_refuses_is_said_at_open_and_the_model_stays(driver, tmp_path, name,
                                                                       text):
    eb.open_page(driver, eb.write_page("examples/two-class.json", tmp_path / "page.html"))
    before = page_state(driver)
    path = tmp_path / name
    path.write_text(text)
    drop_file(driver, name, text)
    message = eb.vorn("solve", path, check=False).stderr.strip().removeprefix("vorn: ")
    assert eb.field_message_of(driver, "open") == message.replace(str(path), name)
    assert page_state(driver) == before
    check_figures(driver, eb.solve_json("examples/two-class.json"))


def test_saved_files_get_a_safe_name_from_a_long_description(driver, tmp_path, downloads):
    name = "Capacity plan: " + "web/app tier <EU> " * 20 + "?"
    document = json.loads(open("examples/two-class.json").read())
    document["model"] = name
    path = tmp_path / "long.json"
    path.write_text(json.dumps(document))
    eb.open_page(driver, eb.write_page(path, tmp_path / "page.html"))
    saved = save(driver, downloads, "save-json").name
    assert saved.endswith(".json") and len(saved) <= 80
    assert re.fullmatch(r"[\w][\w.-]*\.json", saved), saved
    assert json.loads((downloads / saved).read_text())["model"] == name


def test_a_save_that_cannot_be_made_says_so_at_its_button(driver, tmp_path):
    document = in_station_and_class_keys(json.loads(open("examples/mixed.json").read()))
    document["classes"][0]["rate"] = 50  # saturates a station: no figures to save
    path = tmp_path / "saturated.json"
    path.write_text(json.dumps(document))
    eb.open_page(driver, eb.write_page(path, tmp_path / "page.html"))
    refusal = eb.vorn("solve", path, check=False).stderr.strip().removeprefix("vorn: ")
    refusal = refusal.removeprefix(f"{path}: ")
    for button in ("export-csv", "save-solved"):
        eb.click(driver, "#" + button)
        assert eb.field_message_of(driver, button) == refusal, button
    eb.click(driver, "#export-svg")
    assert eb.field_message_of(driver, "export-svg") == "no chart is drawn yet"
