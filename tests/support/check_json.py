#!/usr/bin/env python3
"""check_json.py -- each file named must hold exactly one JSON object: valid
UTF-8, RFC 8259 only (Python's parser also takes NaN and Infinity, which JSON
has not), white space around it at most."""
import json
import sys


def refuse(constant):
    raise ValueError(constant + " is no JSON")


status = 0
for path in sys.argv[1:]:
    data = open(path, "rb").read()
    try:
        value = json.loads(data.decode("utf-8"), parse_constant=refuse)
        if not isinstance(value, dict):
            raise ValueError("not an object")
    except ValueError as failure:  # UnicodeDecodeError and JSONDecodeError included
        print(f"{path}: {failure}: {data!r}")
        status = 1
sys.exit(status)
