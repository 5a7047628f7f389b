"""The example notebook run headless by Debian's nbconvert, as an analyst's
notebook runs: every cell executes, and the HTML it exports holds the
result's tables, the sweep's chart, the grid's heat map with its target's
edge, the sizing's summary and the explorer page."""

import os
import re
import subprocess
import sys

import pytest

import vorn
from conftest import ROOT

NOTEBOOK = ROOT / "examples" / "python" / "capacity_study.ipynb"


@pytest.fixture(scope="module")
def exported(tmp_path_factory):
    pytest.importorskip("nbconvert")
    pytest.importorskip("ipykernel")
    out = tmp_path_factory.mktemp("notebook")
    package = os.path.dirname(os.path.dirname(vorn.__file__))
    env = {**os.environ, "PYTHONPATH": package, "MPLBACKEND": "Agg",
           "PYDEVD_DISABLE_FILE_VALIDATION": "1"}
    subprocess.run([sys.executable, "-m", "nbconvert", "--to", "html", "--execute",
                    "--ExecutePreprocessor.timeout=120", str(NOTEBOOK), "--output-dir", str(out)],
                   check=True, env=env, capture_output=True, text=True)
    return (out / "capacity_study.html").read_text(encoding="utf-8")


def test_every_cell_ran_and_showed_its_value(exported):
    # nbconvert stops at a cell that raises; each cell ends on a value it shows.
    import nbformat
    cells = [c for c in nbformat.read(NOTEBOOK, as_version=4).cells if c.cell_type == "code"]
    shown = set(re.findall(r"Out\[(\d+)\]:", exported))
    assert shown == {str(n) for n in range(1, len(cells) + 1)}


def test_the_html_holds_the_tables_and_the_charts(exported):
    for caption in ("Classes", "Stations", "Stations × classes",
                    "60 rows (the method shown where it changes)", "44 points"):
        assert f"<caption>{caption}</caption>" in exported
    for element in ('id="throughput-panel"', 'id="response-panel"', 'id="throughput-asymptotic"',
                    'id="cells"', 'id="target-contour"'):
        assert element in exported
    assert "Least cost" in exported and "Solved by EXACT." in exported


def test_the_exported_notebook_keeps_the_explorer_page(exported):
    try:
        vorn.explore(ROOT / "examples" / "central-server.json")
    except RuntimeError:
        pytest.skip("a build without the explorer page")
    assert "<iframe" in exported and "srcdoc=" in exported


def test_the_notebooks_code_type_checks(tmp_path):
    # What mypy checks of the examples' scripts, of the notebook's cells too.
    pytest.importorskip("mypy")
    import nbformat
    cells = [c.source for c in nbformat.read(NOTEBOOK, as_version=4).cells
             if c.cell_type == "code"]
    code = tmp_path / "capacity_study.py"
    code.write_text("\n\n".join(cells) + "\n")
    package = os.path.dirname(os.path.dirname(vorn.__file__))
    checked = subprocess.run(
        [sys.executable, "-m", "mypy", "--config-file", str(ROOT / "python" / "mypy.ini"),
         "--no-incremental", "--cache-dir", str(tmp_path / "cache"), str(code)],
        capture_output=True, text=True, env={"MYPYPATH": package, "PATH": "/usr/bin:/bin"})
    assert checked.returncode == 0, checked.stdout
