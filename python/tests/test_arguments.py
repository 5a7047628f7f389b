"""Arguments of the wrong type or range: the module's ModelError naming
the keyword and what it takes, from every entry that takes it, never
pybind's list of signatures, a bare ValueError or a bool taken as 1."""

from concurrent.futures import ThreadPoolExecutor

import pytest

import vorn
from conftest import EXAMPLES

CENTRAL = EXAMPLES / "central-server.json"

U64 = "from 0 to 18446744073709551615"

# Each entry called with one keyword; the budgets and passes are whole
# numbers in the extension's range.
ENTRIES = {
    "solve": lambda **kw: vorn.solve(CENTRAL, **kw),
    "solve_many": lambda **kw: vorn.solve_many([CENTRAL], **kw),
    "sweep": lambda **kw: vorn.sweep(CENTRAL, "users", values=[1, 2], **kw),
    "grid": lambda **kw: vorn.sweep(CENTRAL, x="users=1,2", y="servers:CPU=1,2", **kw),
}

WRONG = [
    ("work_budget", -1, f"work_budget= is a whole number {U64}, not -1"),
    ("work_budget", float("nan"), f"work_budget= is a whole number {U64}, not nan"),
    ("work_budget", float("inf"), f"work_budget= is a whole number {U64}, not inf"),
    ("work_budget", 2.5, f"work_budget= is a whole number {U64}, not 2.5"),
    ("work_budget", 2**70, f"work_budget= is a whole number {U64}, not {2**70}"),
    ("work_budget", True, f"work_budget= is a whole number {U64}, not True"),
    ("work_budget", "10", f"work_budget= is a whole number {U64}, not '10'"),
    ("memory_budget", -1, f"memory_budget= is a whole number {U64}, not -1"),
    ("memory_budget", 1.5, f"memory_budget= is a whole number {U64}, not 1.5"),
    ("max_passes", 0, "max_passes= is a whole number from 1 to 9223372036854775807, not 0"),
    ("max_passes", 2**63, "max_passes= is a whole number from 1 to 9223372036854775807, "
                          f"not {2**63}"),
    ("max_passes", False, "max_passes= is a whole number from 1 to 9223372036854775807, "
                          "not False"),
    ("tolerance", 0, "tolerance= is a finite number above 0, not 0"),
    ("tolerance", float("nan"), "tolerance= is a finite number above 0, not nan"),
    ("tolerance", "small", "tolerance= is a finite number above 0, not 'small'"),
    ("method", 3, 'method= is a method\'s name ("AUTO", "EXACT", "APPROX", "LINEARIZER", '
                  '"SCA", "CL"), not 3'),
]


@pytest.mark.parametrize("entry", ENTRIES)
@pytest.mark.parametrize("keyword, value, message", WRONG,
                         ids=[f"{k}={v!r}" for k, v, _ in WRONG])
def test_a_wrong_setting_names_the_keyword(entry, keyword, value, message):
    with pytest.raises(vorn.ModelError) as refused:
        ENTRIES[entry](**{keyword: value})
    assert str(refused.value) == message


@pytest.mark.parametrize("kwargs, message", [
    (dict(jobs=-1), "jobs= is a whole number from 0 to 4294967295, not -1"),
    (dict(jobs=1.5), "jobs= is a whole number from 0 to 4294967295, not 1.5"),
    (dict(chunk_size=1.5, values=[1]), "chunk_size= is a whole number from 1 to "
                                       "9223372036854775807, "
                           "not 1.5"),
    (dict(chunk_size=float("nan"), values=[1]), "chunk_size= is a whole number from 1 to "
                                    "9223372036854775807, not nan"),
    (dict(from_="1", to=3), "from_= is a number, not '1'"),
    (dict(values="1,2"), "values= is a sequence of numbers, not '1,2'"),
    (dict(values=[1, None]), "values= is a sequence of numbers, not one holding None"),
    (dict(demand=1, station="CPU", values=[1]), "demand= is True or False, not 1"),
    (dict(keep_results=None, values=[1]), "keep_results= is True or False, not None"),
    (dict(cls=1, values=[1]), "cls= is a name, not 1"),
    (dict(parameter=7, values=[1]), "parameter= is a parameter's word, not 7"),
])
def test_a_wrong_sweep_argument_names_the_keyword(kwargs, message):
    kwargs.setdefault("cls", "users")
    with ThreadPoolExecutor(1) as pool, pytest.raises(vorn.ModelError) as refused:
        vorn.sweep(CENTRAL, executor=pool if "chunk_size" in kwargs else None, **kwargs)
    assert str(refused.value) == message


def test_whole_floats_and_numpy_numbers_are_taken():
    np = pytest.importorskip("numpy")
    want = vorn.solve(CENTRAL, "EXACT", work_budget=10**6)
    assert vorn.solve(CENTRAL, "EXACT", work_budget=1e6) == want
    assert vorn.solve(CENTRAL, "EXACT", work_budget=np.int64(10**6)) == want
    assert vorn.solve(CENTRAL, "APPROX", tolerance=np.float32(0.5)) == \
        vorn.solve(CENTRAL, "APPROX", tolerance=float(np.float32(0.5)))
    assert vorn.sweep(CENTRAL, "users", values=np.array([1, 2]), jobs=np.int32(2)) == \
        vorn.sweep(CENTRAL, "users", values=[1, 2])
