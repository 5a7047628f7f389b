#!/usr/bin/python3
"""The explorer page's time per change, measured through the page in
headless Chromium: for every example, the page's own handler (the model
changed, re-solved, the results redrawn) and the what-if chart that follows
it (the sweep solved a slice of points per frame, the studio's SVG drawn at
the end), each change and each slice timed with performance.now() around
it, over a number of edits of one demand.  A frame holds at most a change
and a slice.  Prints a Markdown table; with --screenshot FILE also saves the page of
examples/central-server.json as a PNG.

    /usr/bin/python3 bench/explorer.py [--vorn build/default/tools/vorn/vorn]
                                       [--edits 200] [--screenshot docs/explorer.png]
"""
import argparse
import glob
import os
import statistics
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "web", "tests"))
import explorer_browser as eb  # noqa: E402

# Each edit made, then the chart awaited, so that every edit draws one.
TIMED_EDITS = """
const [place, values, done] = arguments;
const input = document.querySelector(`[data-place="${place}"]`);
const page = window.vornPage;
const idle = () => new Promise((resolve) => {
  const wait = () => page.chartPending ? setTimeout(wait, 0) : resolve();
  wait();
});
(async () => {
  await idle();
  page.timings.length = page.chartTimings.length = page.sliceTimings.length = 0;
  for (const v of values) {
    input.value = String(v);
    input.dispatchEvent(new Event("change"));
    await idle();
  }
  done([page.timings.slice(), page.chartTimings.slice(), page.sliceTimings.slice()]);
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
    times, chart_times, slices = driver.execute_async_script(TIMED_EDITS, place, values)
    chart_points = driver.execute_script(
        "return window.vornPage.chartPoints || 0")
    return times, chart_times, slices, chart_points


def percentile_95(times):
    return sorted(times)[int(0.95 * (len(times) - 1))]


def summary(times):
    times = sorted(times)
    return f"{statistics.median(times):.2f} | {percentile_95(times):.2f}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--vorn", default=eb.VORN)
    parser.add_argument("--edits", type=int, default=200)
    parser.add_argument("--screenshot")
    args = parser.parse_args()
    eb.VORN = args.vorn
    missing = eb.browser_missing()
    if missing:
        sys.exit("bench/explorer.py " + missing)
    with tempfile.TemporaryDirectory() as directory:
        driver = eb.start_browser(directory)
        try:
            page = eb.write_page("examples/two-class.json", os.path.join(directory, "size.html"))
            print(f"Page size: {os.path.getsize(page)} bytes\n")
            print("| Example | change: median ms | 95th percentile | chart points "
                  "| chart: median ms | 95th percentile | slices | slice: 95th percentile "
                  "| frame: 95th percentile |")
            print("|---|---:|---:|---:|---:|---:|---:|---:|---:|")
            for example in sorted(glob.glob("examples/*.json") + glob.glob("examples/*.jmva")):
                times, chart_times, slices, points = time_example(driver, example, directory,
                                                                  args.edits)
                per_chart = len(slices) / max(len(chart_times), 1)
                print(f"| {os.path.basename(example)} | {summary(times)} | {points} "
                      f"| {summary(chart_times) if chart_times else '- | -'} | {per_chart:.1f} "
                      f"| {percentile_95(slices):.2f} "
                      f"| {percentile_95(times) + percentile_95(slices):.2f} |")
            if args.screenshot:
                eb.open_page(driver, eb.write_page("examples/central-server.json",
                                                   os.path.join(directory, "shot.html")))
                driver.find_element("css selector", '#wi-panels input[value="utilization"]').click()
                eb.settle(driver)
                driver.set_window_size(1400, 1250)
                driver.save_screenshot(args.screenshot)
        finally:
            driver.quit()


if __name__ == "__main__":
    main()
