"""Writes the type stub of the compiled extension, vorn/_vorn.pyi, beside
it in the package directory given, by mypy's stubgen reading the
extension's own signatures (pybind's docstrings).

stubgen imports the extension alone, from a copy in a package of its own,
so that it reads the types as pybind made them rather than as the
package dresses them; what the package adds to them (Model.from_arrays,
to_arrays, demands) is written in after."""

import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile

ADDED_TO_MODEL = '''\
    @staticmethod
    def from_arrays(demands: Any = ..., *, service_times: Any = ..., visits: Any = ...,
                    populations: Any = ..., think_times: Any = ..., arrival_rates: Any = ...,
                    servers: Any = ..., kinds: Any = ..., rates: Any = ...,
                    disciplines: Any = ..., stations: Any = ..., classes: Any = ...,
                    priorities: Any = ..., name: str = ...) -> Model: ...
    def to_arrays(self) -> dict[str, Any]: ...
    @property
    def demands(self) -> numpy.typing.NDArray[numpy.float64]: ...
'''


def fixed(text):
    """What stubgen cannot know or writes in a form mypy refuses."""
    text = re.sub(r"\bvorn\._vorn\.", "", text)
    text = text.replace("import vorn\n", "")
    text = re.sub(r"numpy\.ndarray\[([^\]]+)\]", r"numpy.typing.NDArray[\1]", text)
    text = text.replace("import numpy\n", "import numpy\nimport numpy.typing\n", 1)
    text = re.sub(r"def __eq__\(self, (\w+): object\) -> object",
                  r"def __eq__(self, \1: object) -> bool", text)
    text = text.replace("class Model:\n", "class Model:\n" + ADDED_TO_MODEL, 1)
    # A type with __eq__ and no hash: pybind sets __hash__ to None.
    text = text.replace("    __hash__: ClassVar[None] = ...\n",
                        "    __hash__: ClassVar[None] = ...  # type: ignore[assignment]\n")
    return text + "\n__version__: str\n"


def main(package):
    extension = glob.glob(os.path.join(package, "_vorn.*.so")) or \
        glob.glob(os.path.join(package, "_vorn*.so"))
    with tempfile.TemporaryDirectory() as scratch:
        alone = os.path.join(scratch, "in", "vorn")
        os.makedirs(alone)
        open(os.path.join(alone, "__init__.py"), "w").close()
        shutil.copy(extension[0], alone)
        out = os.path.join(scratch, "out")
        subprocess.run([sys.executable, "-c", "from mypy.stubgen import main; main()",
                        "-p", "vorn._vorn", "-o", out, "--quiet"], check=True,
                       cwd=scratch, env={**os.environ, "PYTHONPATH": os.path.join(scratch, "in")})
        with open(os.path.join(out, "vorn", "_vorn.pyi"), encoding="utf-8") as f:
            text = fixed(f.read())
    target = os.path.join(package, "_vorn.pyi")
    with open(target + ".new", "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(target + ".new", target)


if __name__ == "__main__":
    main(sys.argv[1])
