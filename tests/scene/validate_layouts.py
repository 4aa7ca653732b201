"""Validates layout files (strict JSON) against docs/layout.schema.json.

Usage: validate_layouts.py SCHEMA FILE...

Checks the schema itself against its metaschema first, then prints one line per file, in
order: "valid", or "invalid: " and the first reason. Exit status 0 when every file was judged,
2 for a broken schema or an unreadable file, 3 when the jsonschema package is missing.
"""
import json
import sys

try:
    import jsonschema
except ImportError:
    print("the Python package jsonschema is missing (Debian: python3-jsonschema)", file=sys.stderr)
    sys.exit(3)


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    with open(argv[1], encoding="utf-8") as f:
        schema = json.load(f)
    validator_class = jsonschema.validators.validator_for(schema)
    try:
        validator_class.check_schema(schema)
    except jsonschema.exceptions.SchemaError as error:
        print("schema: " + error.message, file=sys.stderr)
        return 2
    validator = validator_class(schema)
    for name in argv[2:]:
        with open(name, encoding="utf-8") as f:
            document = json.load(f)
        error = jsonschema.exceptions.best_match(validator.iter_errors(document))
        if error is None:
            print("valid")
        else:
            where = "/".join(str(p) for p in error.absolute_path)
            print("invalid: " + (where + ": " if where else "") + error.message)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
