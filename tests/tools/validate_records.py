#!/usr/bin/python3
"""Checks session record files against the record's JSON Schema.

  validate_records.py SCHEMA PATH...

Each PATH is a record file (JSON Lines) or a directory whose *.jsonl files are
checked. Every line must be one JSON object that the schema accepts; a record
of the first form (a session event without "schema") is reported too, since
this station writes only the current form. Prints one line per problem,
"file:line: what", and exits 1 when there is any, 2 when the schema or a path
cannot be read, 0 otherwise (with the count of files and events checked).
"""
import json
import os
import sys

import jsonschema


def record_files(path):
    if os.path.isdir(path):
        for name in sorted(os.listdir(path)):
            if name.endswith(".jsonl"):
                yield os.path.join(path, name)
    else:
        yield path


def check_file(validator, path, problems):
    """Checks one record file; returns the number of events read."""
    events = 0
    with open(path, "rb") as f:
        for n, raw in enumerate(f, start=1):
            where = f"{path}:{n}"
            try:
                event = json.loads(raw.decode("utf-8"))
            except (UnicodeDecodeError, json.JSONDecodeError) as e:
                problems.append(f"{where}: not JSON ({e})")
                continue
            events += 1
            if isinstance(event, dict) and event.get("event") == "session" and "schema" not in event:
                problems.append(f"{where}: a session event of the first form (no \"schema\")")
                continue
            # The deepest error says which field is wrong rather than which branch failed.
            for error in validator.iter_errors(event):
                best = jsonschema.exceptions.best_match([error])
                field = "/".join(str(p) for p in best.absolute_path) or "(event)"
                kind = event.get("event", "?") if isinstance(event, dict) else "?"
                problems.append(f"{where}: {kind} event: {field}: {best.message}")
    return events


def main(argv):
    if len(argv) < 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        with open(argv[1], encoding="utf-8") as f:
            schema = json.load(f)
        jsonschema.Draft7Validator.check_schema(schema)
    except (OSError, ValueError, jsonschema.exceptions.SchemaError) as e:
        print(f"{argv[1]}: cannot use the schema: {e}", file=sys.stderr)
        return 2
    validator = jsonschema.Draft7Validator(schema)
    problems = []
    files = events = 0
    for path in argv[2:]:
        try:
            for f in record_files(path):
                events += check_file(validator, f, problems)
                files += 1
        except OSError as e:
            print(f"{path}: cannot be read: {e}", file=sys.stderr)
            return 2
    for p in problems:
        print(p)
    print(f"{files} record files, {events} events checked, {len(problems)} problems", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
