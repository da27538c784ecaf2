#!/usr/bin/env python3
"""Prints the benchmark table from velmorin-bench's JSON output (see bench/run).

Arguments: the JSON of each timed round, then --, then one JSON per resident-size run.
"""
import json
import sys

CASES = ["BM_RawScan", "BM_BuildMonthIndex", "BM_MarkCalendar", "BM_PageToNewMonth", "BM_ReloadPass",
         "BM_DueList", "BM_SaveOne", "BM_RemindConstruct"]
# The cases that read the event file: each may grow from 10,000 to 100,000 events at most a
# little faster than the raw scan of the file does.
READS_THE_STORE = ["BM_BuildMonthIndex", "BM_PageToNewMonth", "BM_ReloadPass", "BM_SaveOne", "BM_RemindConstruct"]


def load(path):
    with open(path) as f:
        return json.load(f)["benchmarks"]


def fastest(runs):
    """Milliseconds per iteration by (case, size): the fastest repetition."""
    times = {}
    for run in runs:
        if run.get("run_type", "iteration") != "iteration" or run.get("error_occurred"):
            continue
        name, _, size = run["run_name"].partition("/")
        if not size.isdigit():
            continue  # a case of its own size, not one of the store sizes (the sync and import cases)
        unit = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[run.get("time_unit", "ns")]
        key = (name, int(size))
        times[key] = min(times.get(key, float("inf")), run["real_time"] * unit)
    return times


def counters(runs, counter):
    """A counter of each (case, size), from its last run."""
    values = {}
    for run in runs:
        if counter in run and run.get("run_type", "iteration") == "iteration" and not run.get("error_occurred"):
            name, _, size = run["run_name"].partition("/")
            if size.isdigit():
                values[(name, int(size))] = run[counter]
    return values


def main():
    args = sys.argv[1:]
    split = args.index("--") if "--" in args else len(args)
    timed = [run for path in args[:split] for run in load(path)]
    times = fastest(timed)
    lines = counters(timed, "lines")
    resident = {}
    for path in args[split + 1:]:
        for run in load(path):
            if "rss_MiB" in run:
                resident[int(run["run_name"].partition("/")[2])] = run["rss_MiB"]

    sizes = sorted({size for (_, size) in times if size > 0})
    cases = [c for c in CASES if any((c, n) in times for n in sizes)]
    raw = {n: times.get(("BM_RawScan", n)) for n in sizes}

    def ratio(case, n):
        t, r = times.get((case, n)), raw.get(n)
        return t / r if t is not None and r else None

    width = 20
    print("Ratio to the raw scan of the same store (time per run in ms)")
    print("case".ljust(width) + "".join(("%d events" % n).rjust(22) for n in sizes) + "   10k->100k  over the floor's")
    floorGrowth = None
    if ("BM_RawScan", 10000) in times and ("BM_RawScan", 100000) in times:
        floorGrowth = times[("BM_RawScan", 100000)] / times[("BM_RawScan", 10000)]
    for case in cases:
        line = case[3:].ljust(width)
        for n in sizes:
            t = times.get((case, n))
            q = ratio(case, n)
            line += ("-" if t is None else "%6.2f x %10.3f ms" % (q, t)).rjust(22)
        if (case, 10000) in times and (case, 100000) in times:
            growth = times[(case, 100000)] / times[(case, 10000)]
            line += "   %6.2f x" % growth
            # How much faster than the raw scan's own the case grows: above 1, the case adds
            # growth of its own to GDBM's.
            if floorGrowth and case != "BM_RawScan":
                line += "      %6.2f" % (growth / floorGrowth)
        print(line)
    paging = {n: times[("BM_BuildMonthIndex", n)] + times[("BM_MarkCalendar", n)]
              for n in sizes if ("BM_BuildMonthIndex", n) in times and ("BM_MarkCalendar", n) in times}
    if paging:
        line = "same month (2+3)".ljust(width)
        for n in sizes:
            line += ("-" if n not in paging else "%6.2f x %10.3f ms" % (paging[n] / raw[n], paging[n])).rjust(22)
        print(line)

    if resident:
        print()
        print("Resident size after start-up (BM_RemindConstruct, a process per size)")
        empty = resident.get(0)
        for n in sorted(resident):
            growth = "" if empty is None or n == 0 else "   %+8.1f MiB over an empty store" % (resident[n] - empty)
            print(("%d events" % n).ljust(width) + "%8.1f MiB" % resident[n] + growth)

    checks = []
    newMonth = {n: times[("BM_PageToNewMonth", n)] for n in sizes if ("BM_PageToNewMonth", n) in times}
    if 10000 in newMonth:
        checks.append(("paging to a new month at 10,000 under 16 ms (%.1f ms)" % newMonth[10000], newMonth[10000] < 16))
    if 100000 in newMonth:
        checks.append(("paging to a new month at 100,000 under 100 ms (%.1f ms)" % newMonth[100000],
                       newMonth[100000] < 100))
    shown = {n: lines.get(("BM_PageToNewMonth", n)) for n in (10000, 100000)}
    if 10000 in newMonth and 100000 in newMonth and all(shown.values()):
        print()
        print("Paging to a new month grows %.2f x from 10,000 to 100,000 events; the shown month's lines "
              "%.2f x, the raw scan %.2f x" % (newMonth[100000] / newMonth[10000], shown[100000] / shown[10000],
                                               (floorGrowth or 0)))
    q = ratio("BM_RemindConstruct", 10000)
    if q is not None:
        checks.append(("start-up at 10,000 at most 5 x the raw scan (%.2f)" % q, q <= 5))
    for case in READS_THE_STORE:
        if floorGrowth and (case, 10000) in times and (case, 100000) in times:
            growth = times[(case, 100000)] / times[(case, 10000)]
            checks.append(("%s grows 10,000 -> 100,000 at most 1.15 x the raw scan's growth (%.2f)"
                           % (case[3:], growth / floorGrowth), growth <= 1.15 * floorGrowth))
    if ("BM_DueList", 100000) in times:
        checks.append(("due list of a 100,000-event week under 20 ms (%.1f ms)" % times[("BM_DueList", 100000)],
                       times[("BM_DueList", 100000)] < 20))
    if ("BM_SaveOne", 100000) in times:
        checks.append(("a save into 100,000 events under 50 ms with its sync (%.1f ms)"
                       % times[("BM_SaveOne", 100000)], times[("BM_SaveOne", 100000)] < 50))
    if 0 in resident and 100000 in resident:
        grown = (resident[100000] - resident[0]) * 1.048576
        checks.append(("resident growth at 100,000 under 100 MB (%.1f MB)" % grown, grown < 100))
    if checks:
        print()
        for text, ok in checks:
            print(("met     " if ok else "MISSED  ") + text)


if __name__ == "__main__":
    main()
