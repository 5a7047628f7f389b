"""python3 -m vorn: the vorn command, with the arguments given.

The package carries the command beside its extension (vorn/bin/vorn);
where it does not (a build without it), the one on the PATH runs."""

import os
import shutil
import sys


def _command():
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "bin", "vorn")
    if os.access(here, os.X_OK):
        return here
    return shutil.which("vorn")


def main():
    command = _command()
    if command is None:
        sys.exit("vorn: this package has no vorn command beside it and none is on the PATH")
    os.execv(command, [command, *sys.argv[1:]])


if __name__ == "__main__":
    main()
