"""The ratios script/bench's goals are set on, and whether each goal is met.

Usage: ratios.py BENCHMARKS.json STARTUP.json LATENCY.json (a file that is missing is left out).
The benchmark ratios are judged on the fastest repetitions; the start-up and latency ones on the
median over the rounds of taking turns.
"""
import json
import operator
import sys

goals = [
    ("BM_PenMove/3840x2160", "BM_PenMove/533x513", 1.10),
    ("BM_PenMove/533x513", "BM_PenMoveFloor/533x513", 1.25),
    ("BM_PenMove/3840x2160", "BM_PenMoveFloor/3840x2160", 1.25),
    ("BM_PenMove30/533x513", "BM_PenMoveFloor30/533x513", 1.25),
    ("BM_Shape/CircleHuge", "BM_Shape/Circle200", 10.0),
    ("BM_Shape/LineHuge", "BM_Shape/Line200", 10.0),
    ("BM_FirstPaint", "BM_FirstPaintControls", 1.15),
    # Information only: against an empty main window with the same menu.
    ("BM_FirstPaint", "BM_FirstPaintBaseline", None),
]
to_ns = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}



def load(path, key):
    try:
        with open(path) as file:
            return json.load(file)[key]
    except FileNotFoundError:
        return []


runs = load(sys.argv[1], "benchmarks")
starts = load(sys.argv[2], "runs")
latencies = load(sys.argv[3], "runs")

# Wall time per iteration. Over repetitions: the fastest, which a busy machine disturbs least,
# and the median.
fastest, median, single = {}, {}, {}
for run in runs:
    if run.get("error_occurred"):
        continue
    time = run["real_time"] * to_ns[run.get("time_unit", "ns")]
    name = run.get("run_name", run["name"])
    if run.get("run_type") != "aggregate":
        single.setdefault(name, []).append(time)
    elif run.get("aggregate_name") == "min":
        fastest[name] = time
    elif run.get("aggregate_name") == "median":
        median[name] = time
for name, times in single.items():
    fastest.setdefault(name, min(times))
    median.setdefault(name, sorted(times)[len(times) // 2])

rows = [(f"{measured} / {reference}", fastest[measured] / fastest[reference],
         median[measured] / median[reference], goal)
        for measured, reference, goal in goals if measured in fastest and reference in fastest]

# Start-up against the floor: time from exec to the first paint, and resident memory then. The
# programs took turns, so each start of Korvel is compared with the floor's in the same round;
# the median of those ratios is what a busy spell of the machine disturbs least.
def middle(values):
    values = sorted(values)
    half = len(values) // 2
    return values[half] if len(values) % 2 else (values[half - 1] + values[half]) / 2


by_program = {}
for start in starts:
    by_program.setdefault(start["name"], {})[start["round"]] = start
summary = []
if "korvel" in by_program and "floor" in by_program:
    korvel = by_program["korvel"]
    rounds = sorted(set(korvel).intersection(*by_program.values()))

    def compare(key, combine, reference="floor", scale=1.0):
        other = by_program[reference]
        fastest = combine(min(korvel[r][key] for r in rounds) * scale,
                          min(other[r][key] for r in rounds) * scale)
        paired = middle([combine(korvel[r][key] * scale, other[r][key] * scale) for r in rounds])
        return fastest, paired

    rows.append(("start / floor", *compare("start_ms", operator.truediv), 1.10, "median"))
    rows.append(("memory - floor (MiB)", *compare("rss_kib", operator.sub, scale=1 / 1024), 2.0,
                 "median"))
    rows.append(("CPU until painted / floor", *compare("cpu_ms", operator.truediv), None))
    # Information: against the same standard controls built plainly, without Korvel's own code.
    if "controls" in by_program:
        rows.append(("start / floor with the controls",
                     *compare("start_ms", operator.truediv, "controls"), None))
        rows.append(("memory - floor with the controls (MiB)",
                     *compare("rss_kib", operator.sub, "controls", 1 / 1024), None))
    for name, program in sorted(by_program.items()):
        times = [program[r]["start_ms"] for r in rounds]
        memory = middle([program[r]["rss_kib"] / 1024 for r in rounds])
        summary.append(f"{name}: starts in {middle(times):.1f} ms (fastest {min(times):.1f} ms), "
                       f"{memory:.1f} MiB resident; medians of {len(rounds)}")


# Pointer-to-pixel latency against the floor, for isolated moves and for the last move of a
# burst: each round's median for each program, and the median over the rounds of Korvel's
# against the floor's in the same round.
def percentile(values, fraction):
    values = sorted(values)
    return values[int(fraction * (len(values) - 1))]


by_program = {}
for run in latencies:
    by_program.setdefault(run["name"], {})[run["round"]] = run
# The round trip is the probe's own, for information: what a toolkit pays to wait for the server.
for kind, key in (("isolated", "isolated_ms"), ("burst-last", "burst_last_ms"),
                  ("round-trip", "round_trip_ms")):
    if kind != "round-trip" and "korvel" in by_program and "floor" in by_program:
        rounds = [r for r in sorted(set(by_program["korvel"]) & set(by_program["floor"]))
                  if by_program["korvel"][r][key] and by_program["floor"][r][key]]
        if rounds:
            korvel = [middle(by_program["korvel"][r][key]) for r in rounds]
            floor = [middle(by_program["floor"][r][key]) for r in rounds]
            rows.append((f"latency {kind} / floor", min(korvel) / min(floor),
                         middle([k / f for k, f in zip(korvel, floor)]), 1.05, "median"))
    for name, program in sorted(by_program.items()):
        values = [value for run in program.values() for value in run.get(key, [])]
        if values:
            summary.append(f"{name} {kind}: p50 {percentile(values, 0.5):.3f} ms, "
                           f"p90 {percentile(values, 0.9):.3f} ms, "
                           f"p99 {percentile(values, 0.99):.3f} ms over {len(values)} moves "
                           f"in {len(program)} rounds")

if rows:
    width = max(len(row[0]) for row in rows)
    print()
    print(f"{'Ratio':<{width}}  {'fastest':>7}  {'median':>7}  {'goal':>8}")
    for name, fastest_value, median_value, goal, *judged in rows:
        if goal is None:
            print(f"{name:<{width}}  {fastest_value:7.2f}  {median_value:7.2f}  (information)")
            continue
        on_median = judged == ["median"]
        judged_value = median_value if on_median else fastest_value
        verdict = "met" if judged_value <= goal else "MISSED"
        if on_median:
            verdict += " (on the median)"
        print(f"{name:<{width}}  {fastest_value:7.2f}  {median_value:7.2f}  <= {goal:<5.2f}  "
              f"{verdict}")
if summary:
    for line in summary:
        print(line)
