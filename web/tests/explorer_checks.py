"""What the explorer's tests check of a page against `vorn`: figures to
1e-12, the results tables as the studio writes them, messages, downloads."""
import json
import math
import time

import explorer_browser as eb


def same(page, cli, path="report"):
    """Numbers within a relative 1e-12, everything else equal."""
    if isinstance(cli, dict):
        assert isinstance(page, dict) and page.keys() == cli.keys(), path
        for key in cli:
            same(page[key], cli[key], f"{path}.{key}")
    elif isinstance(cli, list):
        assert isinstance(page, list) and len(page) == len(cli), path
        for i, (p, c) in enumerate(zip(page, cli)):
            same(p, c, f"{path}[{i}]")
    elif isinstance(cli, (int, float)) and not isinstance(cli, bool):
        assert math.isclose(page, cli, rel_tol=1e-12, abs_tol=1e-300), f"{path}: {page} != {cli}"
    else:
        assert page == cli, path


def shown_figures(driver):
    """The figures in the results tables, by table, row names and column
    title: each cell's value and its text; and each table's column titles
    with their units."""
    return driver.execute_script("""
        const out = {}, units = {};
        const pairs = document.getElementById("pair-details");
        if (!pairs.open) {  // drawn once opened
          pairs.open = true;
          drawPairs(window.vornPage.last);
        }
        for (const id of ["class-results", "system-results", "station-results", "pair-results"]) {
          const rows = [...document.getElementById(id).rows];
          const heads = [...rows[0].cells];
          const titles = heads.map((c) => c.firstChild.textContent);
          units[id] = heads.map((c) => c.textContent);
          for (const row of rows.slice(1)) {
            const names = [...row.cells].filter((c) => c.classList.contains("name"));
            const key = names.map((c) => c.textContent).join("/");
            [...row.cells].slice(names.length).forEach((c, j) => {
              if (c.dataset.value !== undefined)
                out[id + ":" + key + ":" + titles[j + names.length]] = [c.dataset.value, c.textContent];
            });
          }
        }
        return [out, units];""")


CLASS_COLUMNS = {"X": "throughput", "R": "response", "jobs": "residency",
                 "X bound": "throughput_bound", "R bound": "min_response",
                 "N*": "optimal_population", "saturation rate": "saturation_rate"}
STATION_COLUMNS = {"U": "utilization", "Q": "queue_length", "R": "residence_time",
                   "X": "throughput"}
SYSTEM_COLUMNS = {"X": "throughput", "R": "response", "jobs": "residency"}


def expected_units(report):
    """Each results table's column titles with the units of the report."""
    work, time = report["units"]["work"], report["units"]["time"]
    rate = f"{work}/{time}"
    return {
        "class-results": ["class", f"X ({rate})", f"R ({time})", f"jobs ({work})",
                          f"X bound ({rate})", f"R bound ({time})", f"N* ({work})",
                          f"saturation rate ({rate})"],
        "system-results": ["system", f"X ({rate})", f"R ({time})", f"jobs ({work})"],
        "station-results": ["station", "U", f"Q ({work})", f"R ({time})", f"X ({rate})"],
        "pair-results": ["station", "class", "U", f"Q ({work})", f"R ({time})", f"X ({rate})"],
    }


def check_figures(driver, expected):
    """The page's report and its tables hold `vorn solve`'s figures: every
    class's, the system's, every station's and every station and class's,
    under titles that carry the report's units."""
    same(eb.page_report(driver), expected)
    shown, units = shown_figures(driver)
    assert units == expected_units(expected)
    wanted = {}
    for c in expected["classes"]:
        for title, key in CLASS_COLUMNS.items():
            if key in c:
                wanted[f"class-results:{c['name']}:{title}"] = c[key]
    for title, key in SYSTEM_COLUMNS.items():
        wanted[f"system-results:all classes:{title}"] = expected["system"][key]
    for s in expected["stations"]:
        for title, key in STATION_COLUMNS.items():
            wanted[f"station-results:{s['name']}:{title}"] = s[key]
            for c in s["classes"]:
                wanted[f"pair-results:{s['name']}/{c['class']}:{title}"] = c[key]
    assert shown.keys() == wanted.keys()
    for key, value in wanted.items():
        shown_value, text = shown[key]
        if value is None:
            assert (shown_value, text) == ("null", "\u2013"), key
        else:
            assert math.isclose(float(shown_value), value, rel_tol=1e-12), key
            # Six significant digits as the studio's reports write them (C's %g).
            assert text == f"{float(shown_value):.6g}", key


def console_errors(driver):
    return [e for e in driver.get_log("browser") if e["level"] == "SEVERE"]


def wait_for(path, timeout=10):
    end = time.monotonic() + timeout
    while not (path.exists() and path.stat().st_size > 0):
        if time.monotonic() > end:
            raise AssertionError(f"no download {path}")
        time.sleep(0.05)
    time.sleep(0.1)
    return path


def in_station_and_class_keys(document):
    """A model file of vorn 1's keys in the keys the page writes (a file in
    those already is left as it is)."""
    if "nodes" not in document:
        return document
    renamed = {"nodes": "stations", "streams": "classes"}
    document = {renamed.get(k, k): v for k, v in document.items()}
    for c in document["classes"]:
        c["kind"] = c.pop("class")
    document["demands"] = [{"station": d.pop("node"), "class": d.pop("stream"), **d}
                           for d in document["demands"]]
    return document


def edited(tmp_path, example, change):
    with open(example) as f:
        document = in_station_and_class_keys(json.load(f))
    document.pop("whatif", None)
    change(document)
    path = tmp_path / "edited.json"
    path.write_text(json.dumps(document))
    return path


def vorn_message(path, place):
    """`vorn solve`'s one line as the page shows it at the field: without what
    names the program, the file and the field."""
    line = eb.vorn("solve", path, check=False).stderr.strip()
    for prefix in ("vorn: ", f"{path}: ", f"{place}: "):
        line = line.removeprefix(prefix)
    return line
