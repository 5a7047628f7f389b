"""What a notebook shows: the studio's chart of a sweep inline and as
to_svg, a matplotlib plot with the bounds, a grid's heat map, and the
explorer page as a display object that holds the page itself."""

import xml.dom.minidom

import pytest

import vorn
from conftest import EXAMPLES

CENTRAL = EXAMPLES / "central-server.json"


def test_a_sweeps_chart_is_the_studios():
    s = vorn.sweep(CENTRAL, "users", from_=1, to=40)
    svg = s.to_svg()
    xml.dom.minidom.parseString(svg)  # a whole document
    for element in ('id="throughput-panel"', 'id="response-panel"', 'id="throughput-asymptotic"',
                    'id="bottleneck"'):
        assert element in svg
    four = s.to_svg(["throughput", "response", "utilization", "queue"])
    assert 'id="utilization-panel"' in four and 'id="queue-panel"' in four
    assert four == s.to_svg("throughput,response,utilization,queue")
    with pytest.raises(vorn.ModelError, match="speed"):
        s.to_svg("speed")
    html = s._repr_html_()
    assert svg[svg.index("<svg"):] in html and "<?xml" not in html
    assert "<caption>40 rows (the method shown where it changes)</caption>" in html
    assert "… 28 more rows …" in html  # the first and last six of forty
    assert "Every row solved by EXACT." in html


def test_the_chart_survives_a_pickle():
    import pickle
    s = vorn.sweep(CENTRAL, "users", from_=1, to=30)
    assert pickle.loads(pickle.dumps(s)).to_svg(["throughput", "utilization"]) == \
        s.to_svg(["throughput", "utilization"])


def test_a_plot_draws_every_series_and_the_bounds():
    plt = pytest.importorskip("matplotlib.pyplot")
    s = vorn.sweep(EXAMPLES / "two-class.json", "a", from_=1, to=8)
    axes = s.plot()
    assert len(axes) == 2
    throughput, response = axes
    labels = [line.get_label() for line in throughput.get_lines()]
    assert labels == ["a", "b", "X bound (a)"]
    assert list(throughput.get_lines()[0].get_ydata()) == s.throughput["a"].tolist()
    assert [line.get_label() for line in response.get_lines()][-1] == "R bound (a)"
    assert throughput.get_xlabel() == "population"
    _, one = plt.subplots()
    assert s.plot(one, "utilization") is one
    assert [line.get_label() for line in one.get_lines()] == list(s.stations)
    with pytest.raises(vorn.ModelError, match="ax= holds 1 Axes for 2 figures"):
        s.plot(one)
    plt.close("all")


def test_a_grids_heat_map_shows_inline():
    g = vorn.sweep(CENTRAL, x="users=1..40:3", y="servers:CPU=1..3")
    html = g._repr_html_()
    assert 'id="cells"' in html and "<caption>42 points</caption>" in html
    assert g.to_svg() in html or g.to_svg()[g.to_svg().index("<svg"):] in html


def test_size_and_headroom_show_the_commands_summary():
    sized = vorn.size(CENTRAL, "R(users)<=1.9", servers={"CPU": (1, 3)})
    assert "<pre>Least cost" in sized._repr_html_()
    room = vorn.headroom(CENTRAL, "R(users)<=2", cls="users")
    assert room.summary().splitlines()[0] in room._repr_html_().replace("&quot;", '"')


def test_explore_returns_the_page_a_saved_notebook_keeps(tmp_path):
    try:
        page = vorn.explore(CENTRAL)
    except RuntimeError as missing:
        pytest.skip(str(missing))
    assert page.html.lstrip().lower().startswith("<!doctype html")
    shown = page._repr_html_()
    assert shown.startswith("<iframe") and 'srcdoc="' in shown
    assert "Central server" in page.html and "&lt;" in shown  # the page itself, escaped
    path = tmp_path / "page.html"
    written = vorn.explore(CENTRAL, path, method="LINEARIZER")
    assert path.read_text() == written.html
    assert '"LINEARIZER"' in written.html and written.html != page.html
    assert "characters" in repr(page) and "\n" not in repr(page)


def test_a_model_shows_its_stations_classes_and_demands():
    m = vorn.Model("shop")
    m.add_queue("CPU", "PS")
    m.add_multiserver("Disks", 3)
    m.add_load_dependent("Link", [1, 1.5])
    m.add_closed("users", 5, 2.0)
    m.add_open("web", 0.25)
    m.set_visits("CPU", "users", 2, 0.1)
    m.set_demand("Disks", "web", 0.5)
    html = m._repr_html_()
    for caption in ("Stations", "Classes", "Demands (visits × service time)"):
        assert f"<caption>{caption}</caption>" in html
    for row in ('<td class="name">CPU</td><td class="name">Queue</td><td class="name">PS</td>',
                '<td class="name">Disks</td><td class="name">MultiServer</td>'
                '<td class="name">3 servers</td>',
                '<td class="name">users</td><td class="name">Closed</td><td>5</td><td>2</td>'
                '<td></td><td>0</td>',
                '<td class="name">web</td><td class="name">Open</td><td></td><td></td>'
                '<td>0.25</td>',
                '<td class="name">CPU</td><td>0.2</td><td></td>',
                '<td class="name">Link</td><td></td><td></td>'):
        assert row in html, row
