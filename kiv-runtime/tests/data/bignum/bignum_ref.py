# Reference results for big integers from Python's int. Input lines:
# op a b; output: the result text. Division truncates toward zero; "float"
# takes the leading 64 bits of a and scales them back.
import math
import sys


def tdiv(a, b):
    q = abs(a) // abs(b)
    return q if (a < 0) == (b < 0) else -q


def leading_bits_float(a):
    m = abs(a)
    shift = max(m.bit_length() - 64, 0)
    if shift > 1024:
        r = math.inf
    else:
        try:
            r = math.ldexp(float(m >> shift), shift)
        except OverflowError:
            r = math.inf
    return -r if a < 0 else r


for line in sys.stdin:
    op, a, b = line.split()
    a, b = int(a), int(b)
    if op == 'add':
        print(a + b)
    elif op == 'sub':
        print(a - b)
    elif op == 'mul':
        print(a * b)
    elif op == 'div':
        print(tdiv(a, b))
    elif op == 'mod':
        print(a - b * tdiv(a, b))
    elif op == 'pow':
        print(a ** b)
    elif op == 'float':
        print('%.17g' % leading_bits_float(a))
