"""A capacity study of the central-server model, as one would run it in a
notebook: solve the model as it stands, find its bottleneck, ask how many
users it carries before response time climbs, and what an upgrade of the
bottleneck disk buys.  Writes a chart of throughput and response time
against the number of users to central-server-users.png.

    PYTHONPATH=build/default/python /usr/bin/python3 \\
        examples/python/central_server_analysis.py [OUTPUT_DIR]
"""

import pathlib
import sys

import matplotlib

matplotlib.use("Agg")  # no display needed: the chart goes to a file
import matplotlib.pyplot as plt  # noqa: E402

import vorn  # noqa: E402

MODEL = pathlib.Path(__file__).resolve().parent.parent / "central-server.json"


def report_current_load(model):
    result = vorn.solve(model)
    print(f"{result.model}, solved by {result.method}")
    print(f"  throughput    {result.throughput['users']:.4f} interactions/s")
    print(f"  response time {result.response_time['users']:.4f} s")
    for station, u in result.utilization.items():
        print(f"  {station:6} utilization {u:6.1%}, {result.queue_length[station]:.2f} jobs")
    bottleneck = max(result.utilization, key=result.utilization.get)
    print(f"  bottleneck: {bottleneck}")
    try:
        print(result.to_pandas()[["station", "utilization", "residence_time"]])
    except ImportError:
        pass  # pandas is optional
    return bottleneck


def asymptotic_bounds(model, users):
    """Throughput ceiling and response-time floor at each population."""
    b = vorn.bounds(model)["users"]
    think = model.classes[0].think_time
    x_max = [min(n / (b.total_demand + think), 1 / b.max_demand) for n in users]
    r_min = [max(b.total_demand, n * b.max_demand - think) for n in users]
    return x_max, r_min, b.optimal_population


def plot(users, today, upgraded, bounds, path):
    x_max, r_min, n_star = bounds
    fig, (ax_x, ax_r) = plt.subplots(1, 2, figsize=(10, 4), constrained_layout=True)
    ax_x.plot(users, today.throughput["users"], label="as today")
    ax_x.plot(users, upgraded.throughput["users"], label="Disk1 twice as fast")
    ax_x.plot(users, x_max, "k--", linewidth=0.8, label="bound (today)")
    ax_x.set(xlabel="users", ylabel="throughput (interactions/s)")
    ax_r.plot(users, today.response_time["users"], label="as today")
    ax_r.plot(users, upgraded.response_time["users"], label="Disk1 twice as fast")
    ax_r.plot(users, r_min, "k--", linewidth=0.8, label="bound (today)")
    ax_r.set(xlabel="users", ylabel="response time (s)")
    for ax in (ax_x, ax_r):
        ax.axvline(n_star, color="grey", linewidth=0.5, label="N* (today)")
        ax.legend()
    fig.suptitle("Central server: 1 to 60 users")
    fig.savefig(path, dpi=100)
    plt.close(fig)


def main(out_dir):
    model = vorn.read_model(MODEL)
    bottleneck = report_current_load(model)

    users = list(range(1, 61))
    today = vorn.sweep(model, "users", from_=1, to=60)
    faster = model.copy()
    k, c = model.station_index(bottleneck), model.class_index("users")
    faster.set_service_time(k, c, model.service_time(k, c) / 2)
    upgraded = vorn.sweep(faster, "users", from_=1, to=60)
    bounds = asymptotic_bounds(model, users)
    print(f"  saturation sets in near N* = {bounds[2]:.1f} users")

    for n in (20, 40, 60):
        i = users.index(n)
        print(f"  {n} users: R = {today.response_time['users'][i]:.2f} s today, "
              f"{upgraded.response_time['users'][i]:.2f} s with {bottleneck} upgraded")

    path = pathlib.Path(out_dir) / "central-server-users.png"
    plot(users, today, upgraded, bounds, path)
    print(f"chart: {path}")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else ".")
