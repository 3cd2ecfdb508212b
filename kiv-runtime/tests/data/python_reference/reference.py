"""Independent answers for the runtime's text conversions.

Reads lines "<operation> <hex of UTF-8 argument>" and writes one line of hex
per input: the answer Python gives for the same operation.
"""
import decimal
import json
import re
import struct
import sys


def shortest_positional(bits):
    x = struct.unpack("<d", struct.pack("<Q", bits))[0]
    text = format(decimal.Decimal(repr(x)), "f")
    return text[:-2] if text.endswith(".0") else text


def fixed(arg):
    bits, places = arg.split()
    x = struct.unpack("<d", struct.pack("<Q", int(bits)))[0]
    return format(x, "." + places + "f")


def json_string(text):
    out = json.dumps(text, ensure_ascii=False)
    # The runtime writes backspace and form feed as \u escapes.
    names = {"b": "\\u0008", "f": "\\u000c"}
    return re.sub(r"\\(.)", lambda m: names.get(m.group(1), m.group(0)), out)


OPERATIONS = {
    "upper": str.upper,
    "lower": str.lower,
    "repr": lambda a: shortest_positional(int(a)),
    "fixed": fixed,
    "json": json_string,
}

for line in open(sys.argv[1], encoding="ascii"):
    op, _, arg = line.rstrip("\n").partition(" ")
    result = OPERATIONS[op](bytes.fromhex(arg).decode("utf-8"))
    print(result.encode("utf-8").hex())
