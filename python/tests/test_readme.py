"""The README's Python section does what it says: its example runs, and
the check command prints the figure shown under it."""

import os
import re
import subprocess
import sys

import vorn
from conftest import ROOT


def python_section():
    text = (ROOT / "README.md").read_text()
    return text[text.index("\n## Python\n"):].split("\n## ", 2)[1]


def test_the_example_runs(monkeypatch):
    code = re.search(r"```python\n(.*?)```", python_section(), re.S).group(1)
    monkeypatch.chdir(ROOT)
    scope = {}
    exec(compile(code, "README.md", "exec"), scope)
    assert scope["r"].throughput["users"] > 0 and len(scope["s"].values) == 40


def test_the_check_command_prints_what_is_shown():
    section = python_section()
    command = re.search(r"\n    PYTHONPATH=\S+ /usr/bin/python3 -c '(.*)'\n", section).group(1)
    shown = re.search(r"prints the users' throughput, `([0-9.]+)\.\.\.`", section).group(1)
    package_parent = os.path.dirname(os.path.dirname(vorn.__file__))
    run = subprocess.run([sys.executable, "-c", command], cwd=ROOT, capture_output=True,
                         text=True, env=dict(os.environ, PYTHONPATH=package_parent), timeout=60)
    assert run.returncode == 0, run.stderr
    assert run.stdout.startswith(shown) and float(run.stdout) > float(shown)
