"""vorn.compare and the method keywords: every method that applies, or
those named, side by side with the command's figures and differences; a
method that does not apply refused in one line by every entry that takes
method=, as the command's --method is."""

import json
import pickle
import subprocess

import pytest

import vorn
from conftest import EXAMPLES, ROOT

CENTRAL = EXAMPLES / "central-server.json"
PRIORITY = EXAMPLES / "priority.json"
VORN = ROOT / "build" / "default" / "tools" / "vorn" / "vorn"


def test_every_method_that_applies_side_by_side_with_the_exact_ones_differences():
    c = vorn.compare(CENTRAL)
    assert c.methods == ("EXACT", "RECAL", "APPROX", "LINEARIZER") and c.reference == "EXACT"
    assert c.refusals == {}
    for method in c.methods:
        assert c.results[method] == vorn.solve(CENTRAL, method)
        passes = vorn.solve(CENTRAL, method).passes
        assert c.passes[method] == (passes or None) and c.seconds[method] >= 0
    frame = c.to_pandas()
    approx = frame[(frame["method"] == "APPROX") & (frame["quantity"] == "throughput")
                   & (frame["class"] == "users") & frame["station"].isna()].iloc[0]
    exact = c.results["EXACT"].throughput["users"]
    assert approx["value"] == c.results["APPROX"].throughput["users"]
    assert approx["difference"] == (approx["value"] - exact) / abs(exact)
    assert (frame[frame["method"] == "EXACT"]["difference"] == 0).all()
    assert pickle.loads(pickle.dumps(c)) == c
    assert c.summary().startswith('Model "Central server", 4 methods compared')
    assert "\n" not in repr(c)


def test_the_figures_are_those_of_the_commands_report():
    if not VORN.exists():
        pytest.skip("no vorn command in this build")
    command = json.loads(subprocess.run([str(VORN), "compare", str(PRIORITY), "--methods",
                                         "SCA,CL,EXACT", "--format", "json"], check=True,
                                        capture_output=True, text=True).stdout)
    c = vorn.compare(PRIORITY, ["sca", "cl", "EXACT"])
    assert c.methods == ("SCA", "CL", "EXACT")
    mine = c.to_dict()
    for theirs, ours in zip(command["methods"], mine["methods"]):
        theirs.pop("seconds", None), ours.pop("seconds", None)
        assert theirs == ours


@pytest.mark.parametrize("call, message", [
    (lambda: vorn.compare(CENTRAL, ["EXACT", "exact"]), "EXACT"),
    (lambda: vorn.compare(CENTRAL, ["FAST"]), "FAST"),
    (lambda: vorn.compare(CENTRAL, 3), "methods= is a method's name or a list of them"),
    (lambda: vorn.compare(CENTRAL, ["EXACT"], tolerance=0.1), "tolerance="),
])
def test_compare_mistakes_are_one_line(call, message):
    with pytest.raises(vorn.ModelError, match=message) as refused:
        call()
    assert "\n" not in str(refused.value) and "--" not in str(refused.value)


ENTRIES = {
    "solve": lambda **kw: vorn.solve(CENTRAL, **kw),
    "sweep": lambda **kw: vorn.sweep(CENTRAL, "users", values=[1], **kw),
    "grid": lambda **kw: vorn.sweep(CENTRAL, x="users=1", y="servers:CPU=1", **kw),
    "size": lambda **kw: vorn.size(CENTRAL, "R<=9", servers={"CPU": (1, 2)}, **kw),
    "headroom": lambda **kw: vorn.headroom(CENTRAL, "R<=2", cls="users", **kw),
    "solve_many": lambda **kw: vorn.solve_many([CENTRAL], **kw),
}


@pytest.mark.parametrize("entry", ENTRIES)
def test_a_method_that_does_not_apply_is_refused_saying_why(entry):
    with pytest.raises(vorn.ModelError) as refused:
        ENTRIES[entry](method="SCA")
    assert str(refused.value) == ("method= SCA: no closed class visits a priority station, "
                                  "which SCA is for (AUTO solves the model as it is)")
    with pytest.raises(vorn.ModelError, match="^tolerance=: EXACT has no tolerance"):
        ENTRIES[entry](method="exact", tolerance=0.01)


def test_explore_takes_the_method_keywords_too():
    try:
        vorn.explore(CENTRAL)
    except RuntimeError as missing:
        pytest.skip(str(missing))
    with pytest.raises(vorn.ModelError, match="^method= SCA: "):
        vorn.explore(CENTRAL, method="SCA")
