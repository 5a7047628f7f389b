"""The browser every page test drives: one per test file, with its own
downloads folder."""
import os
import sys

import pytest

sys.path.insert(0, os.path.dirname(__file__))
import explorer_browser as eb  # noqa: E402


@pytest.fixture(scope="module")
def downloads(tmp_path_factory):
    return tmp_path_factory.mktemp("downloads")


@pytest.fixture(scope="module")
def driver(downloads):
    d = eb.start_browser(downloads)
    yield d
    d.quit()
