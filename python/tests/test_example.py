"""The worked analysis in examples/python runs as a user would run it, in a
fresh interpreter, and writes its chart."""

import os
import subprocess
import pathlib
import sys

import vorn
from conftest import ROOT

SCRIPT = ROOT / "examples" / "python" / "central_server_analysis.py"
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"


def test_central_server_analysis_writes_its_chart(tmp_path):
    # The vorn package under test, wherever this run imported it from.
    package_parent = pathlib.Path(vorn.__file__).resolve().parents[1]
    env = dict(os.environ, MPLCONFIGDIR=str(tmp_path / "mpl"), PYTHONPATH=str(package_parent))
    run = subprocess.run([sys.executable, str(SCRIPT), str(tmp_path)], cwd=tmp_path, env=env,
                         capture_output=True, text=True, timeout=300)
    assert run.returncode == 0, run.stderr
    assert "throughput    2.9037 interactions/s" in run.stdout
    assert "bottleneck: Disk1" in run.stdout
    assert "saturation sets in near N* = 18.7 users" in run.stdout
    chart = tmp_path / "central-server-users.png"
    data = chart.read_bytes()
    assert data.startswith(PNG_SIGNATURE)
    width, height = int.from_bytes(data[16:20], "big"), int.from_bytes(data[20:24], "big")
    assert (width, height) == (1000, 400)
