"""Type information: signatures that inspect and IPython's completer read
for the compiled types' methods, the extension's stub and py.typed in the
package, and mypy reading them to catch a wrong call."""

import inspect
import pathlib
import subprocess
import sys

import pytest

import vorn
from conftest import ROOT


@pytest.mark.parametrize("method, names", [
    (vorn.Model.add_queue, ["self", "name", "discipline"]),
    (vorn.Model.add_closed, ["self", "name", "population", "think_time"]),
    (vorn.Model.set_visits, ["self", "station", "cls", "visits", "service_time"]),
    (vorn.Model.remove_class, ["self", "cls"]),
    (vorn.Model.save, ["self", "path", "method", "tolerance"]),
    (vorn.Model, ["name"]),
    (vorn.Model.from_arrays, None),
    (vorn.solve, ["model", "method", "tolerance", "max_passes", "memory_budget", "work_budget"]),
])
def test_inspect_reads_every_signature(method, names):
    signature = inspect.signature(method)
    if names is not None:
        assert list(signature.parameters) == names
    assert inspect.getdoc(method)


def test_a_signature_shows_its_types_and_defaults():
    signature = inspect.signature(vorn.Model.add_queue)
    assert str(signature) == ("(self: 'Model', name: 'str', discipline: 'Union[Discipline, str]'"
                              " = <Discipline.FCFS: 0>) -> 'int'")
    m = vorn.Model("m")
    assert m.add_queue("CPU") == 0 and m.add_queue("Disk", "PS") == 1  # the wrapper calls through
    assert str(inspect.signature(m.add_closed)).startswith("(name: 'str', population: 'float'")


def test_ipythons_completer_completes_attributes_and_signatures():
    pytest.importorskip("IPython")
    from IPython.core.completer import provisionalcompleter
    from IPython.core.interactiveshell import InteractiveShell
    shell = InteractiveShell.instance()
    shell.user_ns.update(m=vorn.read_model(ROOT / "examples" / "central-server.json"))
    with provisionalcompleter():
        station = {c.text for c in shell.Completer.completions("m.stations[0].", 14)}
        adding = list(shell.Completer.completions("m.add_q", 7))
    assert {"name", "kind", "servers", "discipline", "rates"} <= station
    assert [c.text for c in adding] == ["add_queue"]
    assert adding[0].signature.startswith("(name: 'str', discipline:")


def test_the_package_carries_its_stub_and_py_typed():
    package = pathlib.Path(vorn.__file__).parent
    assert (package / "py.typed").exists()
    stub = (package / "_vorn.pyi").read_text()
    for line in ("class Model:", "def add_queue(self, name: str, discipline: Union[Discipline,"
                 "str] = ...) -> int: ...", "def from_arrays(", "__version__: str"):
        assert line in stub


def test_mypy_reads_the_stub_and_catches_a_wrong_call(tmp_path):
    pytest.importorskip("mypy")
    code = tmp_path / "use.py"
    code.write_text("import vorn\n"
                    "m = vorn.Model('m')\n"
                    "k: int = m.add_queue('CPU')\n"
                    "m.add_closed('users', 'many')\n"
                    "r = vorn.solve(m)\n"
                    "r.no_such_figure\n")
    checked = subprocess.run(
        [sys.executable, "-m", "mypy", "--config-file", str(ROOT / "python" / "mypy.ini"),
         "--no-incremental", "--cache-dir", str(tmp_path / "cache"), str(code)],
        capture_output=True, text=True,
        env={"MYPYPATH": str(pathlib.Path(vorn.__file__).parents[1]), "PATH": "/usr/bin:/bin"})
    assert 'use.py:4: error: Argument 2 to "add_closed" of "Model" has incompatible type "str"' \
        in checked.stdout, checked.stdout
    assert 'use.py:6: error: "Result" has no attribute "no_such_figure"' in checked.stdout
    assert "use.py:3" not in checked.stdout
