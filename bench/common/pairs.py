"""Alternating pairs for the comparisons: ours and the anchor run turn about (A B A B ...), each
pair gives one ratio ours / anchor, and a row reports the median ratio with its min and max.

A comparison script prints each result as one line, `BENCH-ROW ` followed by a JSON object, so
bench/run-all can gather every script's rows into one table.
"""

import json
import statistics
import time


def alternate(ours, anchor, pairs=7, warmup=1):
    """Runs `ours()` and `anchor()` in turn. Each returns its own measure (seconds, bytes...) or
    None to have its wall time taken. Returns (ours_values, anchor_values, ratios)."""

    def measure(work):
        start = time.perf_counter()
        value = work()
        return time.perf_counter() - start if value is None else value

    for _ in range(warmup):
        measure(ours)
        measure(anchor)
    mine, theirs, ratios = [], [], []
    for index in range(pairs):
        # Swap the order every other pair, so neither side always runs on a warmer machine.
        if index % 2 == 0:
            a = measure(ours)
            b = measure(anchor)
        else:
            b = measure(anchor)
            a = measure(ours)
        mine.append(a)
        theirs.append(b)
        ratios.append(a / b if b > 0 else float("inf"))
    return mine, theirs, ratios


def row(figure, ours, anchor, ratios, goal, counted, unit="s", ours_values=None,
        anchor_values=None, note=""):
    """Prints one table row. `goal` is the highest ratio that meets it; None for a row shown for
    reference only."""
    median = statistics.median(ratios)
    record = {
        "figure": figure,
        "ours": ours,
        "anchor": anchor,
        "median": median,
        "min": min(ratios),
        "max": max(ratios),
        "pairs": len(ratios),
        "goal": goal,
        "met": None if goal is None else median <= goal,
        "counted": counted,
        "unit": unit,
        "note": note,
    }
    if ours_values:
        record["ours_median"] = statistics.median(ours_values)
    if anchor_values:
        record["anchor_median"] = statistics.median(anchor_values)
    print("BENCH-ROW " + json.dumps(record, ensure_ascii=False), flush=True)
    return record
