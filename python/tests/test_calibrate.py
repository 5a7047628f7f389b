"""vorn.calibrate: a data frame and the CSV file it was read from give the
same calibration, the demands of measurements made from a known model come
back within their intervals, refusals name the row and column, and the
model solves."""

import math
import random
import warnings

import pytest

import vorn
from conftest import EXAMPLES

MONITORING = EXAMPLES / "monitoring.csv"


def _measured(truth, intervals, noise, seed):
    """Rows of throughputs and busy servers from demands [station][class]."""
    rng = random.Random(seed)
    rows = []
    for _ in range(intervals):
        row = {f"X({c})": rng.uniform(1, 10) for c in truth["classes"]}
        for k, station in enumerate(truth["stations"]):
            busy = sum(d * row[f"X({c})"] for d, c in zip(truth["demands"][k], truth["classes"]))
            row[f"busy({station})"] = max(0.0, busy + rng.gauss(0, noise))
        rows.append(row)
    return rows


def test_a_data_frame_and_its_file_calibrate_alike():
    pd = pytest.importorskip("pandas")
    from_file = vorn.calibrate(MONITORING, background=True)
    from_frame = vorn.calibrate(pd.read_csv(MONITORING, index_col="interval"), background=True)
    assert from_frame.report["stations"] == from_file.report["stations"]
    assert from_frame.validation["past"] == from_file.validation["past"]
    assert from_frame.validation["intervals"][5]["interval"] == "09:50"
    assert from_file.text("text") == from_frame.text("text").replace("DataFrame", str(MONITORING))


def test_demands_of_a_known_model_come_back_within_their_intervals():
    pd = pytest.importorskip("pandas")
    truth = {"classes": ["a", "b"], "stations": ["CPU", "Disk"],
             "demands": [[0.03, 0.01], [0.005, 0.05]]}
    calibration = vorn.calibrate(pd.DataFrame(_measured(truth, 300, 0.005, 3)))
    frame = calibration.to_pandas()
    assert list(frame.columns) == ["station", "class", "demand", "standard_error", "lower", "upper"]
    inside = 0
    for k, station in enumerate(truth["stations"]):
        for c, cls in enumerate(truth["classes"]):
            row = frame[(frame.station == station) & (frame["class"] == cls)].iloc[0]
            assert abs(row.demand - truth["demands"][k][c]) < 4 * row.standard_error
            inside += row.lower <= truth["demands"][k][c] <= row.upper
            assert calibration.demands[station][cls] == row.demand
    assert inside >= 3


@pytest.mark.parametrize("column, value, message", [
    ("U(CPU)", "abc", "DataFrame: row 2, column U(CPU): \"abc\" is not a finite number"),
    ("U(CPU)", math.nan, "DataFrame: row 2, column U(CPU): empty; every interval needs each "
                         "of its figures"),
    ("X(web)", -1.0, "DataFrame: row 2, column X(web): -1.0 is negative"),
    ("U(CPU)", 1.5, "DataFrame: row 2, column U(CPU): 1.5 is above 1"),
])
def test_refused_data_name_the_row_and_column(column, value, message):
    pd = pytest.importorskip("pandas")
    frame = pd.DataFrame({"X(web)": [1.0, 2.0, 3.0, 4.0], "U(CPU)": [0.1, 0.2, 0.3, 0.4]})
    frame[column] = frame[column].astype(object)
    frame.loc[2, column] = value
    with pytest.raises(vorn.ModelError) as refused:
        vorn.calibrate(frame)
    assert str(refused.value).startswith(message)


def test_classes_that_move_together_are_refused_and_few_intervals_warned():
    pd = pytest.importorskip("pandas")
    together = pd.DataFrame({"X(a)": [1, 2, 3, 4], "X(b)": [2, 4, 6, 8], "U(CPU)": [.1, .2, .3, .4]})
    with pytest.raises(vorn.ModelError, match=r"X\(a\) moves with X\(b\) \(correlation 1\): "
                                              r"the data cannot separate their demands"):
        vorn.calibrate(together)
    few = pd.DataFrame({"X(a)": [1, 2, 3, 4], "X(b)": [3, 1, 4, 1], "U(CPU)": [.2, .22, .38, .26]})
    with pytest.warns(UserWarning, match="only 4 intervals for 2 unknowns per station"):
        vorn.calibrate(few, validate=False)


def test_the_model_solves_and_saves(tmp_path):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        calibration = vorn.calibrate(MONITORING, background=True, resamples=50)
    result = vorn.solve(calibration.model)
    assert set(result.throughput) == {"web", "batch", "background"}
    calibration.save(tmp_path / "m.jmva")
    assert vorn.solve(tmp_path / "m.jmva").utilization["CPU"] == pytest.approx(
        result.utilization["CPU"], rel=1e-12)
    assert calibration.svg().startswith("<?xml")
    assert vorn.calibrate(MONITORING, validate=False).svg() is None
    with pytest.raises(vorn.ModelError, match="no such file|cannot read"):
        vorn.calibrate(tmp_path / "missing.csv")
