"""vorn.size and vorn.headroom: answers shaped as the command's JSON
reports (counts as ints), values that pickle, compare and show the
command's summary, the dict, tuple and text forms of the ranges alike, and
their mistakes as ModelError naming the argument."""

import copy
import json
import pickle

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
    # A speed station's entry holds its demand scale, as the report names it.
    scale = answer["best"]["configuration"][2]
    assert answer.configuration["Disk2"] == scale["scale"] in (1, 0.5)
    assert answer.to_dict()["growth"] == [1, 1.2, 1.4, 1.6, 1.8]


def test_size_with_nothing_in_range_shows_the_largest():
    answer = vorn.size(CENTRAL, ["R(users)<=0.3"], servers=["CPU=1..3"])
    assert not answer["met"]
    assert "best" not in answer
    assert answer["largest"]["configuration"] == ({"station": "CPU", "servers": 3},)
    assert type(answer["largest"]["configuration"][0]["servers"]) is int
    assert answer.configuration == {"CPU": 3} and answer.cost is None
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
     'servers=: station "CPU" takes (from, to), (from, to, cost per server) or a text '
     '"1..64:2", not (1, 2, 3, 4)'),
    (lambda: vorn.size(CENTRAL, "R<=2", servers={"App": 20}),
     'servers=: station "App" takes (from, to), (from, to, cost per server) or a text '
     '"1..64:2", not 20'),
    (lambda: vorn.size(CENTRAL, "R<=2", servers={"CPU": (1, 2.5)}),
     "servers= is a whole number from 1 to 2147483647, not 2.5"),
    (lambda: vorn.size(CENTRAL, "R<=2", servers=3),
     "servers= is a dict of stations or texts as vorn size takes them, not 3"),
    (lambda: vorn.size(CENTRAL, "R<=2", servers={"CPU": (1, 2)}, growth=2),
     'growth= is (from, to), {"class": (from, to)} or a text "1..1.8", not 2'),
    (lambda: vorn.size(CENTRAL, 7, servers={"CPU": (1, 2)}),
     'targets= is a target ("R(users)<=2") or a list of them, not 7'),
    (lambda: vorn.size(CENTRAL, "R<=2", servers={"CPU": (1, 2)}, chunk_size=1.5),
     "chunk_size= is a whole number from 1 to 9223372036854775807, not 1.5"),
    (lambda: vorn.headroom(CENTRAL, "R<=2", resolution=float("nan")),
     "resolution= is a finite number above 0, not nan"),
    (lambda: vorn.headroom(CENTRAL, "R<=2", cls=3), "cls= is a name, not 3"),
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


def test_answers_are_values_with_counts_as_ints_and_the_commands_summary():
    sized = vorn.size(CENTRAL, "R(users)<=1.9", servers={"CPU": (1, 4), "Disk1": (1, 4)})
    room = vorn.headroom(CENTRAL, "R(users)<=2", cls="users")
    for answer in (sized, room):
        assert pickle.loads(pickle.dumps(answer)) == answer
        assert copy.deepcopy(answer) == answer and hash(copy.deepcopy(answer)) == hash(answer)
        json.dumps(answer.report)  # a dict json takes as it is
        assert json.loads(json.dumps(answer.to_dict())) == answer.to_dict()
        with pytest.raises(TypeError):
            answer.report["met"] = False
        with pytest.raises(AttributeError):
            answer.report = {}
        assert "\n" not in repr(answer) and len(repr(answer)) < 120
        assert answer.summary() in answer._repr_html_().replace("&#x27;", "'").replace(
            "&quot;", '"').replace("&lt;", "<").replace("&gt;", ">").replace("&amp;", "&")
    assert sized != vorn.size(CENTRAL, "R(users)<=1.8", servers={"CPU": (1, 4), "Disk1": (1, 4)})
    assert sized.summary().startswith("Least cost")
    assert type(sized["configurations"]) is int and type(sized["solved"]) is int
    assert all(type(v) is int for v in sized.configuration.values())
    assert type(room["largest"]["load"]) is int and room["largest"]["load"] == 20
    assert repr(room) == "<vorn.Headroom, population of 'users': largest 20>"
    targets = sized.to_pandas()
    assert list(targets.columns) == ["target", "holds", "value", "growth", "excess"]
    assert targets["holds"].all()
    frame = room.to_pandas()
    assert list(frame["at"]) == ["largest", "beyond"] and list(frame["load"]) == [20, 21]
