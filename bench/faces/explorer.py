#!/usr/bin/python3
"""The explorer page's time per change, measured through the page in
headless Chromium: for every example, a number of edits of one demand
through the page's own field, each timed with performance.now() from the
change event until its results are drawn (the edit checked by the studio
on the page's thread, solved in the page's worker, the results drawn), then
the what-if chart that follows it (solved in the worker a slice at a time,
the studio's SVG put in the page at the end).  Besides the latency, the
page's own thread's share of each change (the check, and drawing the
results), which is what a frame holds.  Prints a Markdown table; with
--long also the page on a model that takes a minute to solve (it opens, it
answers, a new edit ends the solve); with --screenshot FILE also saves the
page of examples/central-server.json as a PNG.

    /usr/bin/python3 bench/faces/explorer.py [--vorn build/default/tools/vorn/vorn]
                                             [--edits 200] [--long] [--screenshot docs/explorer.png]
"""
import argparse
import glob
import json
import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "web", "tests"))
import explorer_browser as eb  # noqa: E402

# Each edit made, then the solve and the chart awaited, so that every edit
# draws one.
TIMED_EDITS = """
const [place, values, done] = arguments;
const input = document.querySelector(`[data-place="${place}"]`);
const page = window.vornPage;
const busy = () => page.solving || page.chartPending || page.comparing;
const idle = () => new Promise((resolve) => {
  const wait = () => busy() ? setTimeout(wait, 0) : resolve();
  wait();
});
(async () => {
  await idle();
  for (const k of ["timings", "chartTimings", "sliceTimings", "mainTimings", "drawTimings"])
    page[k].length = 0;
  for (const v of values) {
    input.value = String(v);
    input.dispatchEvent(new Event("change"));
    await idle();
  }
  done([page.timings.slice(), page.chartTimings.slice(), page.sliceTimings.slice(),
        page.mainTimings.concat(page.drawTimings)]);
})();
"""


def first_demand_place(driver):
    return driver.execute_script(
        "return document.querySelector('#demands input[data-place]').dataset.place")


def time_example(driver, example, directory, edits):
    eb.open_page(driver, eb.write_page(example, os.path.join(directory, "page.html")))
    place = first_demand_place(driver)
    now = float(eb.field(driver, place).get_attribute("value"))
    # The same demand a little up and down, so that every edit is a change.
    values = [now * (1 + 0.01 * (i % 2)) for i in range(edits)]
    driver.set_script_timeout(600)
    times, chart_times, slices, main = driver.execute_async_script(TIMED_EDITS, place, values)
    chart_points = driver.execute_script("return window.vornPage.chartPoints || 0")
    return times, chart_times, slices, main, chart_points


def percentile_95(times):
    return sorted(times)[int(0.95 * (len(times) - 1))]


def summary(times):
    times = sorted(times)
    return f"{statistics.median(times):.2f} | {percentile_95(times):.2f}"


def long_model(directory):
    """Three batch classes of 1,000, 3,000 and 3,000 jobs, by EXACT: about a
    minute on the command line."""
    document = {"model": "long", "method": "EXACT",
                "nodes": [{"name": n, "sched": "FCFS"} for n in "ABC"],
                "streams": [{"name": c, "class": "BATCH", "population": n}
                            for c, n in (("x", 1000), ("y", 3000), ("z", 3000))],
                "demands": [{"node": n, "stream": c, "demand": d}
                            for n, c, d in (("A", "x", 0.1), ("B", "y", 0.2), ("C", "z", 0.3),
                                            ("A", "y", 0.1), ("B", "z", 0.2), ("C", "x", 0.3))]}
    path = os.path.join(directory, "long.json")
    with open(path, "w") as f:
        json.dump(document, f)
    return path


def time_long_model(driver, directory):
    """The page on a model that takes a minute to solve: opened, answering
    while it solves, and a new edit ending the solve."""
    page = eb.write_page(long_model(directory), os.path.join(directory, "long.html"))
    start = time.monotonic()
    driver.get("file://" + os.path.abspath(page))
    while not driver.execute_script("return !!(window.vornPage && window.vornPage.ready)"):
        pass
    opened = time.monotonic() - start
    time.sleep(1)
    answers = []
    for _ in range(20):
        start = time.monotonic()
        driver.execute_script("return 0")
        answers.append(1000 * (time.monotonic() - start))
    from selenium.webdriver.support.ui import Select
    start = time.monotonic()
    Select(driver.find_element("id", "method")).select_by_visible_text("APPROX")
    while driver.execute_script("return window.vornPage.solving"):
        pass
    edited = time.monotonic() - start
    assert driver.execute_script("return window.vornPage.last.report.method") == "APPROX"
    restart = driver.execute_script("return window.vornPage.workerStartTimings.slice(-1)[0]")
    print(f"\nA model of three batch classes of 1,000, 3,000 and 3,000 jobs, EXACT: the page "
          f"shows its tables {1000 * opened:.0f} ms after it is opened and answers a script in "
          f"{statistics.median(answers):.1f} ms (median of 20) while the worker solves; "
          f"APPROX chosen has the figures by APPROX {1000 * edited:.0f} ms after it (through "
          f"WebDriver) and ends the worker's solve, a new worker starting in {restart:.0f} ms.")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--vorn", default=eb.VORN)
    parser.add_argument("--edits", type=int, default=200)
    parser.add_argument("--long", action="store_true")
    parser.add_argument("--screenshot")
    args = parser.parse_args()
    eb.VORN = args.vorn
    missing = eb.browser_missing()
    if missing:
        sys.exit("bench/faces/explorer.py " + missing)
    with tempfile.TemporaryDirectory() as directory:
        driver = eb.start_browser(directory)
        try:
            page = eb.write_page("examples/two-class.json", os.path.join(directory, "size.html"))
            print(f"Page size: {os.path.getsize(page)} bytes\n")
            print("| Example | change: median ms | 95th percentile | page's thread: 95th "
                  "percentile | chart points | chart: median ms | 95th percentile | slices "
                  "| slice: 95th percentile |")
            print("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
            for example in sorted(glob.glob("examples/*.json") + glob.glob("examples/*.jmva")):
                times, chart_times, slices, main_thread, points = time_example(
                    driver, example, directory, args.edits)
                per_chart = len(slices) / max(len(chart_times), 1)
                print(f"| {os.path.basename(example)} | {summary(times)} "
                      f"| {percentile_95(main_thread):.2f} | {points} "
                      f"| {summary(chart_times) if chart_times else '- | -'} | {per_chart:.1f} "
                      f"| {percentile_95(slices):.2f} |")
            starts = driver.execute_script("return window.vornPage.workerStartTimings")
            print(f"\nA worker starts (its module compiled) in {statistics.median(starts):.0f} ms "
                  f"(median of {len(starts)}).")
            if args.long:
                time_long_model(driver, directory)
            if args.screenshot:
                eb.set_viewport(driver, 1366, 768)
                eb.open_page(driver, eb.write_page("examples/central-server.json",
                                                   os.path.join(directory, "shot.html")))
                driver.find_element("css selector", '#wi-panels input[value="utilization"]').click()
                eb.settle(driver)
                driver.save_screenshot(args.screenshot)
        finally:
            driver.quit()


if __name__ == "__main__":
    main()
