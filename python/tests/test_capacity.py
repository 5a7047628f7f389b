"""vorn.size and vorn.headroom: answers shaped as the command's JSON
reports, the dict, tuple and text forms of the ranges alike, and their
mistakes as ModelError."""

import pytest

import vorn
from conftest import EXAMPLES

CENTRAL = str(EXAMPLES / "central-server.json")


def test_size_takes_dicts_tuples_and_texts_alike():
    answer = vorn.size(CENTRAL, "R(users)<=2", servers={"CPU": (1, 6), "Disk1": (1, 6, 2)},
                       speed={"Disk2": ([1, 0.5], [0, 3])}, growth=(1, 1.8), growth_step=0.2)
    texts = vorn.size(CENTRAL, ["R(users)<=2"], servers=["CPU=1..6", "Disk1=1..6:2"],
                      speed="Disk2=1,0.5:0,3", growth="1..1.8", growth_step=0.2)
    assert answer == texts
    assert answer["met"] and answer["proven"]
    assert [s["servers"] for s in answer["best"]["configuration"][:2]] == [2, 2]
    assert answer["growth"] == [1, 1.2, 1.4, 1.6, 1.8]


def test_size_with_nothing_in_range_shows_the_largest():
    answer = vorn.size(CENTRAL, ["R(users)<=0.3"], servers=["CPU=1..3"])
    assert not answer["met"]
    assert "best" not in answer
    assert answer["largest"]["configuration"] == [{"station": "CPU", "servers": 3}]
    assert answer["largest"]["targets"][0]["holds"] is False


def test_headroom_of_a_class_and_of_every_class():
    one = vorn.headroom(CENTRAL, "R(users)<=2", cls="users")
    assert one["load"] == "population" and one["largest"]["load"] == 20
    assert one["beyond"]["load"] == 21 and not one["beyond"]["targets"][0]["holds"]
    every = vorn.headroom(str(EXAMPLES / "open.json"), "U(CPU)<=0.6", resolution=1e-3)
    assert every["load"] == "factor" and every["class"] is None
    assert every["largest"]["targets"][0]["value"] <= 0.6 < every["beyond"]["targets"][0]["value"]


@pytest.mark.parametrize("call, message", [
    (lambda: vorn.size(CENTRAL, "R(bots)<=2", servers={"CPU": (1, 2)}),
     'target "R(bots)<=2": no class "bots" in the model'),
    (lambda: vorn.size(CENTRAL, "R<=2", servers={"CPU": (1, 2, 3, 4)}),
     "servers are (from, to) or (from, to, cost), not (1, 2, 3, 4)"),
    (lambda: vorn.size(CENTRAL, "R<=2"),
     "nothing may change: give a station's servers or its speeds to choose from"),
    (lambda: vorn.size(CENTRAL, "R<=2", servers={"CPU": (1, 2)}, growth={"a": (1, 2), "b": (1, 2)}),
     'growth= names one class: {"class": (from, to)}'),
    (lambda: vorn.headroom(CENTRAL, "R<2"), 'target "R<2": the comparison is <= or >='),
    (lambda: vorn.headroom(CENTRAL, "R<=2", cls="bots"), 'cls=: no class "bots" in the model'),
    # As the command's --resolution: finer would ask for loads closer than doubles are.
    (lambda: vorn.headroom(CENTRAL, "R<=2", resolution=1e-18),
     "the resolution is a share of the answer from 1e-15 to 0.5, not 1e-18"),
    (lambda: vorn.headroom(CENTRAL, "R<=2", resolution=0.9),
     "the resolution is a share of the answer from 1e-15 to 0.5, not 0.9"),
    (lambda: vorn.size(CENTRAL, "R<=2", servers={"CPU": (1, 2)}, growth_step=0.1),
     "a growth step is of a growth range, and none is given"),
])
def test_mistakes_are_model_errors(call, message):
    with pytest.raises(vorn.ModelError) as raised:
        call()
    assert str(raised.value) == message
