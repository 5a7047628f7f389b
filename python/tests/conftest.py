"""Shared fixtures of the vorn module's tests: the source tree's example
model files, the comparison of figures to a relative agreement, and
models more than one test file builds."""

import math
import pathlib
import sys

import pytest

import vorn

ROOT = pathlib.Path(__file__).resolve().parents[2]
EXAMPLES = ROOT / "examples"
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))


def assert_close(got, want, rel, what=""):
    """Every figure of ``got`` within a relative ``rel`` of ``want`` (nested
    sequences or numpy arrays of the same shape)."""
    if hasattr(got, "tolist"):
        got = got.tolist()
    if hasattr(want, "tolist"):
        want = want.tolist()
    if isinstance(want, (list, tuple)):
        assert len(got) == len(want), f"{what}: {len(got)} figures, expected {len(want)}"
        for i, (g, w) in enumerate(zip(got, want)):
            assert_close(g, w, rel, f"{what}[{i}]")
        return
    assert math.isclose(got, want, rel_tol=rel, abs_tol=rel * 1e-3), \
        f"{what}: {got!r}, expected {want!r}"


@pytest.fixture
def central_server_path():
    return EXAMPLES / "central-server.json"


def two_times_at_two_servers():
    """Two servers whose classes differ in service time there (1 and 2)."""
    m = vorn.Model("two times")
    m.add_multiserver("M", 2)
    m.add_closed("a", 2, 1.0)
    m.add_closed("b", 1, 1.0)
    m.set_visits("M", "a", 1, 1.0)
    m.set_visits("M", "b", 1, 2.0)
    return m
