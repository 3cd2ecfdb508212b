# Reference side of the JSON round trip: "gen N SEED" prints N random JSON
# documents, one a line; "check DOCS OURS" compares each of our rewritten
# lines with the document it came from, as Python's json module reads both.
import json
import random
import sys


def rand_string(r):
    pool = ['a', 'Z', ' ', '"', '\\', '/', '\n', '\t', '\x00', '\x1f', '\x7f', '\u00e9', '\u2028', '\uffff', '\U0001f600', '\u4e2d']
    return ''.join(r.choice(pool) for _ in range(r.randint(0, 8)))


def rand_number(r):
    k = r.randint(0, 7)
    if k == 0:
        return r.randint(-2**31, 2**31)
    if k == 1:
        return r.randint(-2**63, 2**64 - 1)
    if k == 2:
        return r.randint(2**64, 2**80)
    if k == 3:
        return r.uniform(-1e6, 1e6)
    if k == 4:
        return r.random() * 10.0 ** r.randint(-300, 300)
    if k == 5:
        return float(r.randint(-10**6, 10**6))
    if k == 6:
        return r.choice([0.0, -0.0, 5e-324, 1.7976931348623157e308, 0.1, 2.0**53 + 1])
    return -r.randint(0, 2**63)


def rand_value(r, depth):
    k = r.randint(0, 9 if depth < 6 else 5)
    if k == 0:
        return None
    if k == 1:
        return r.choice([True, False])
    if k in (2, 3):
        return rand_number(r)
    if k in (4, 5):
        return rand_string(r)
    if k in (6, 7):
        return [rand_value(r, depth + 1) for _ in range(r.randint(0, 5))]
    return {rand_string(r): rand_value(r, depth + 1) for _ in range(r.randint(0, 5))}


def same(a, b):
    if isinstance(a, bool) or isinstance(b, bool):
        return a is b
    if isinstance(a, int) and not isinstance(a, bool) and not (-2**63 <= a < 2**63):
        # values hold integers of 2**63 and more as the nearest double
        return isinstance(b, float) and float(a) == b
    if isinstance(a, (int, float)) and isinstance(b, (int, float)):
        return type(a) is type(b) and a == b
    if isinstance(a, list) and isinstance(b, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, dict) and isinstance(b, dict):
        return a.keys() == b.keys() and all(same(a[k], b[k]) for k in a)
    return type(a) is type(b) and a == b


def main():
    if sys.argv[1] == 'gen':
        r = random.Random(int(sys.argv[3]))
        for _ in range(int(sys.argv[2])):
            sys.stdout.write(json.dumps(rand_value(r, 0), ensure_ascii=r.choice([True, False])) + '\n')
        return
    with open(sys.argv[2], encoding='utf-8') as f:
        docs = [l for l in f.read().split('\n') if l]
    with open(sys.argv[3], encoding='utf-8') as f:
        ours = [l for l in f.read().split('\n') if l]
    if len(docs) != len(ours):
        print('%d documents but %d rewritten' % (len(docs), len(ours)))
        sys.exit(1)
    bad = 0
    for i, (d, o) in enumerate(zip(docs, ours)):
        if not same(json.loads(d), json.loads(o)):
            bad += 1
            print('line %d: %s became %s' % (i + 1, d, o))
    sys.exit(1 if bad else 0)


main()
