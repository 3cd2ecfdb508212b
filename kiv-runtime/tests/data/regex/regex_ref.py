# Reference results for regular expressions from Python's re. Input lines:
# "findall P S", "sub P S R" or "split P S", every field hex-encoded UTF-8
# ("~" for the empty text). Output: the canonical line the test builds.
import re
import sys


def unhex(s):
    return '' if s == '~' else bytes.fromhex(s).decode('utf-8')


def hexs(s):
    return s.encode('utf-8').hex() or '~'


for line in sys.stdin:
    f = line.split()
    op, pattern, subject = f[0], re.compile(unhex(f[1])), unhex(f[2])
    if op == 'findall':
        out = ''
        for m in pattern.finditer(subject):
            out += '%d,%d' % (m.start(), m.end())
            for g in range(pattern.groups + 1):
                v = m.group(g)
                out += ',' + ('-' if v is None else hexs(v))
            out += ';'
        print(out)
    elif op == 'sub':
        print(hexs(pattern.sub(unhex(f[3]), subject)))
    else:
        print(''.join(hexs(p) + ';' for p in pattern.split(subject)))
