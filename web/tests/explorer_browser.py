"""Headless Chromium driven through WebDriver on pages `vorn explore` writes:
what the explorer's tests and its benchmark share."""
import json
import os
import shutil
import subprocess
import time

CHROMIUM = shutil.which("chromium")
CHROMEDRIVER = shutil.which("chromedriver")
VORN = os.environ.get("VORN_BIN", "build/default/tools/vorn/vorn")


def browser_missing():
    """Why no browser can be driven here, or None."""
    if not CHROMIUM or not CHROMEDRIVER:
        return "needs chromium and chromium-driver (scripts/install-deps installs them)"
    try:
        import selenium  # noqa: F401
    except ImportError:
        return "needs python3-selenium (scripts/install-deps installs it)"
    return None


def skip_unless_testable(pytest):
    """Skips the test module where no browser or no page is to be had, and
    fails it in CI, which runs the explorer's tests."""
    missing = browser_missing()
    if missing is None and "has no explorer page" in vorn(
            "explore", "examples/open.json", "-o", os.devnull, check=False).stderr:
        missing = "this vorn has no explorer page (built without emscripten)"
    if missing and os.environ.get("CI"):
        raise RuntimeError("CI runs the explorer's tests: " + missing)
    if missing:
        pytest.skip(missing, allow_module_level=True)


def start_browser(downloads):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu",
                     "--window-size=1400,1000", "--disable-dev-shm-usage"):
        options.add_argument(argument)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    driver.execute_cdp_cmd("Page.setDownloadBehavior",
                           {"behavior": "allow", "downloadPath": str(downloads)})
    return driver


def set_viewport(driver, width, height):
    """The page's viewport at exactly this size, as a screen of it shows it;
    None for the window's own."""
    if width is None:
        driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})
        return
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": width, "height": height, "deviceScaleFactor": 1,
                            "mobile": False})


def vorn(*args, check=True):
    return subprocess.run([VORN, *map(str, args)], capture_output=True, text=True, check=check)


def solve_json(model_path):
    """`vorn solve --format json` of the model, the file's what-if aside."""
    return json.loads(vorn("solve", "--no-whatif", "--format", "json", model_path).stdout)


def write_page(model_path, page_path):
    vorn("explore", model_path, "-o", page_path)
    return page_path


def open_page(driver, page_path, timeout=30):
    """Opens the page and waits until its first solve is done."""
    driver.get("file://" + os.path.abspath(page_path))
    end = time.monotonic() + timeout
    while not driver.execute_script("return !!(window.vornPage && window.vornPage.ready)"):
        if time.monotonic() > end:
            raise AssertionError("the page did not start: " + driver.find_element("id", "status").text)
        time.sleep(0.05)
    settle(driver, timeout)


def page_report(driver):
    """The report of the page's last good solve."""
    return driver.execute_script("return window.vornPage.last && window.vornPage.last.report")


def field(driver, place):
    return driver.find_element("css selector", f'[data-place="{place}"]')


def type_into(driver, place, text):
    """Types into the field as a user does: clears it, types, leaves it."""
    from selenium.webdriver.common.keys import Keys
    element = field(driver, place)
    element.send_keys(Keys.CONTROL, "a")
    element.send_keys(str(text) + Keys.TAB)
    settle(driver)
    return element


def click(driver, selector, index=0):
    """Clicks the control as a user does, and waits for what follows."""
    driver.find_elements("css selector", selector)[index].click()
    settle(driver)


def settle(driver, timeout=30):
    """Waits until the solve and the what-if chart have followed the last
    change (both run in the page's worker)."""
    end = time.monotonic() + timeout
    busy = "const p = window.vornPage; return p.solving || p.chartPending || p.comparing || p.saving"
    while driver.execute_script(busy):
        if time.monotonic() > end:
            raise AssertionError("the what-if chart did not follow the change")
        time.sleep(0.02)


def wait_until(driver, script, timeout=30):
    """Waits until the script returns true in the page."""
    end = time.monotonic() + timeout
    while not driver.execute_script(script):
        if time.monotonic() > end:
            raise AssertionError(f"the page never met: {script}")
        time.sleep(0.02)


def field_message(driver, place):
    """The message shown at the field, or None."""
    return driver.execute_script(
        "const f = document.querySelector(arguments[0]);"
        "const m = f && f.nextElementSibling;"
        "return m && m.classList.contains('message') ? m.textContent : null;",
        f'[data-place="{place}"]')


def field_message_of(driver, element_id):
    """The message shown beside the control of that id, or None."""
    return driver.execute_script(
        "const f = document.getElementById(arguments[0]);"
        "const m = f && f.nextElementSibling;"
        "return m && m.classList.contains('message') ? m.textContent : null;", element_id)
