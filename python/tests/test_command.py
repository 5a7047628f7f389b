"""python3 -m vorn is the vorn command: the one carried beside the
package, with the arguments, output and exit status passed through."""

import os
import pathlib
import subprocess
import sys

import pytest

import vorn
from conftest import EXAMPLES


def run(*arguments):
    package = os.path.dirname(os.path.dirname(vorn.__file__))
    return subprocess.run([sys.executable, "-m", "vorn", *arguments], capture_output=True,
                          text=True, env={**os.environ, "PYTHONPATH": package}, timeout=60)


@pytest.fixture(autouse=True)
def command_carried():
    if not (pathlib.Path(vorn.__file__).parent / "bin" / "vorn").exists():
        pytest.skip("a build without the vorn command")


def test_the_command_runs_with_its_arguments():
    solved = run("solve", str(EXAMPLES / "central-server.json"))
    assert solved.returncode == 0
    assert solved.stdout.startswith('Model "Central server", solved by EXACT')
    assert run("--version").stdout.strip().endswith(vorn.__version__)


def test_its_exit_status_and_messages_pass_through():
    missing = run("solve", "no-such-model.json")
    assert missing.returncode == 2 and "no-such-model.json" in missing.stderr
    assert missing.stdout == ""


@pytest.mark.parametrize("format", ["text", "csv", "json"])
def test_a_sweeps_report_is_the_commands(format):
    model = EXAMPLES / "central-server.json"
    command = run("sweep", str(model), "--stream", "users", "--from", "1", "--to", "5",
                  "--format", format)
    assert command.returncode == 0
    assert vorn.sweep(model, "users", from_=1, to=5).report(format) == command.stdout
