"""Renders every corpus template that has a JSON context beside it with
jinja2's default environment and a file loader on the corpus directory.
Prints one JSON object: template name -> rendered text (or {"error": text}
for any exception, since some filters fail with plain Python errors)."""
import json
import os
import sys

import jinja2

corpus = sys.argv[1]
env = jinja2.Environment(loader=jinja2.FileSystemLoader(corpus))
out = {}
for name in sorted(os.listdir(corpus)):
    if not name.endswith(".jinja"):
        continue
    ctx_path = os.path.join(corpus, name[: -len(".jinja")] + ".json")
    if not os.path.exists(ctx_path):
        continue
    with open(ctx_path, encoding="utf-8") as f:
        ctx = json.load(f)
    try:
        out[name] = env.get_template(name).render(ctx)
    except Exception as e:
        out[name] = {"error": f"{type(e).__name__}: {e}"}
json.dump(out, sys.stdout)
