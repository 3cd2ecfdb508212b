"""Reads each input line, a YAML text as a JSON string, with PyYAML's safe
loader (YAML 1.1, as libyaml-based tools read it) and prints the list of its
documents as compact JSON with sorted keys, or "error: ..." when the text does
not load or holds something JSON has no form for (a date, for instance)."""
import json
import sys

import yaml

for line in sys.stdin:
    text = json.loads(line)
    try:
        docs = list(yaml.safe_load_all(text))
        print(json.dumps(docs, sort_keys=True, ensure_ascii=False, separators=(",", ":"), allow_nan=False))
    except Exception as e:  # a date or a float outside JSON is a difference too
        print("error: " + type(e).__name__ + ": " + str(e).replace("\n", " "))
