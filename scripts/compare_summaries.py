#!/usr/bin/env python3
"""Compares two summary CSVs of marquelin-fit cell by cell, rows matched by
(its group columns, file and model), or two JSON documents value by value, matched by their path
(a column is then the path with the array positions left out): for each column the worst relative difference of its numbers,
the cells whose text differs, and the cells that differ beyond a tolerance.
Usage: compare_summaries.py BEFORE.csv AFTER.csv [TOLERANCE] [--show N]
Exit status 1 when a number differs by more than TOLERANCE (relative, default
1e-9) or a text cell differs."""
import csv
import json
import math
import sys


def flatten(value, path, out):
    if isinstance(value, dict):
        for name, inner in value.items():
            flatten(inner, path + (name,), out)
    elif isinstance(value, list):
        for i, inner in enumerate(value):
            flatten(inner, path + (i,), out)
    else:
        out[path] = "" if value is None else json.dumps(value) if isinstance(value, str) else repr(value)


def rows(path):
    if path.endswith(".json"):
        with open(path) as f:
            values = {}
            flatten(json.load(f), (), values)
        table = {}
        for where, text in values.items():
            key = (".".join(str(p) for p in where), "")
            column = ".".join(p for p in where if isinstance(p, str))
            table.setdefault(key, {"file": key[0], "model": ""})[column] = text
        columns = sorted({c for r in table.values() for c in r if c not in ("file", "model")})
        for r in table.values():
            for c in columns:
                r.setdefault(c, None)
        return columns, table
    with open(path, newline="") as f:
        reader = csv.DictReader(f)
        # A row is named by its columns up to the model's (a study table's group columns first).
        names = reader.fieldnames[: reader.fieldnames.index("model") + 1]
        return reader.fieldnames, {tuple(r[n] for n in names): r for r in reader}


def number(text):
    try:
        return float(text)
    except ValueError:
        return None


def main(argv):
    args = [a for a in argv[1:] if not a.startswith("--")]
    show = int(argv[argv.index("--show") + 1]) if "--show" in argv else 10
    if "--show" in argv:
        args.remove(str(show))
    before_path, after_path = args[0], args[1]
    tolerance = float(args[2]) if len(args) > 2 else 1e-9
    columns, before = rows(before_path)
    _, after = rows(after_path)
    if set(before) != set(after):
        print("the rows differ:", sorted(set(before) ^ set(after))[:10])
        return 1
    worst = {}     # column -> (relative difference, key, before, after)
    changed = {}   # column -> cells whose text differs
    beyond = []    # (column, key, before, after, relative difference)
    texts = []
    for key in sorted(before):
        for column in columns:
            a, b = before[key][column], after[key][column]
            if a == b or a is None or b is None:
                continue
            changed[column] = changed.get(column, 0) + 1
            x, y = number(a), number(b)
            if x is None or y is None:
                texts.append((column, key, a, b))
                continue
            if math.isinf(x) or math.isinf(y) or math.isnan(x) or math.isnan(y):
                relative = 0.0 if a == b else math.inf
            else:
                relative = abs(x - y) / max(abs(x), abs(y))
            if column not in worst or relative > worst[column][0]:
                worst[column] = (relative, key, a, b)
            if relative > tolerance:
                beyond.append((column, key, a, b, relative))
    cells = sum(len(columns) for _ in before)
    print(f"{len(before)} rows, {cells} cells; {sum(changed.values())} cells differ in text")
    for column in columns:
        if column in changed:
            w = worst.get(column)
            detail = f"worst {w[0]:.2e} ({' '.join(w[1])}: {w[2]} -> {w[3]})" if w else "text only"
            print(f"  {column}: {changed[column]} cells, {detail}")
    for column, key, a, b in texts[:show]:
        print(f"  text: {column} {key}: {a!r} -> {b!r}")
    for column, key, a, b, relative in beyond[:show]:
        print(f"  beyond {tolerance:g}: {column} {key}: {a} -> {b} ({relative:.2e})")
    return 1 if beyond or texts else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
