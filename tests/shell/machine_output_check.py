#!/usr/bin/env python3
"""Reads machine output back the way another program would.

  machine_output_check.py schema SCHEMA FILE...
      Validates each FILE against the JSON Schema: a .json file is one
      document, a .jsonl file one document per line. Exit status 1 with the
      errors on standard error when any fails.
  machine_output_check.py csv FILE | tsv FILE
      Reads the rows with Python's csv module (CSV) or by the TSV escapes,
      and prints them as a JSON array of arrays of cells, each cell the hex
      of its exact bytes.
"""
import csv
import json
import sys

import jsonschema


def validate(schema_path, files):
    with open(schema_path, encoding="utf-8") as f:
        schema = json.load(f)
    validator = jsonschema.Draft202012Validator(schema)
    failures = 0
    for path in files:
        with open(path, encoding="utf-8", newline="") as f:
            text = f.read()
        docs = text.split("\n")[:-1] if path.endswith(".jsonl") else [text]
        if not text.endswith("\n") or (path.endswith(".json") and text.count("\n") != 1):
            print(f"{path}: not one document a line", file=sys.stderr)
            failures += 1
        for doc in docs:
            errors = list(validator.iter_errors(json.loads(doc)))
            for e in errors:
                print(f"{path}: {e.message} at {list(e.absolute_path)}", file=sys.stderr)
            failures += len(errors)
    return 1 if failures else 0


def cells_hex(row):
    return [c.encode("utf-8", "surrogateescape").hex() for c in row]


def read_csv(path):
    with open(path, encoding="utf-8", errors="surrogateescape", newline="") as f:
        return [cells_hex(row) for row in csv.reader(f, strict=True)]


def read_tsv(path):
    unescape = {"t": "\t", "n": "\n", "r": "\r", "\\": "\\"}
    with open(path, encoding="utf-8", errors="surrogateescape", newline="") as f:
        text = f.read()
    rows = []
    for line in text.split("\n")[:-1]:
        row = []
        for field in line.split("\t"):
            out, i = [], 0
            while i < len(field):
                if field[i] == "\\":
                    out.append(unescape[field[i + 1]])
                    i += 2
                else:
                    out.append(field[i])
                    i += 1
            row.append("".join(out))
        rows.append(cells_hex(row))
    return rows


def main(argv):
    if argv[1] == "schema":
        return validate(argv[2], argv[3:])
    rows = read_csv(argv[2]) if argv[1] == "csv" else read_tsv(argv[2])
    print(json.dumps(rows))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
