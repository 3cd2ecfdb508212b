#!/usr/bin/env bash
# Fills a corpus directory with the project's Kiv test inputs, the seeds of
# every fuzz target: golden and parser inputs, lexer inputs, examples, the
# standard-library sources, the parse corpus and the recorded regressions.
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 CORPUS_DIR" >&2
  exit 2
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
mkdir -p "$1"
n=0
for f in "$root"/kiv-parse/tests/data/*/*.kiv "$root"/kiv-lex/tests/data/*.kiv "$root"/examples/*.kiv \
         "$root"/kiv-lsp/stdlib/std/*.kiv "$root"/fuzz/corpus/*/* "$root"/fuzz/regressions/*; do
  [ -f "$f" ] || continue
  rel="${f#"$root"/}"
  cp "$f" "$1/${rel//\//_}"
  n=$((n + 1))
done
echo "seeded $1 with $n inputs"
