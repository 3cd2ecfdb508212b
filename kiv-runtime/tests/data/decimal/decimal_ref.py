# Reference results for the 96-bit decimal, from Python's decimal module.
# Each input line: op a b [scale mode] (for pow, b is the exponent); each
# output line: the expected text or "overflow".
import sys
from decimal import (Decimal, Context, Inexact, Rounded, ROUND_HALF_UP, ROUND_HALF_EVEN,
                     ROUND_FLOOR, ROUND_CEILING, ROUND_DOWN, MAX_EMAX, MIN_EMIN)

MODES = [ROUND_HALF_UP, ROUND_HALF_EVEN, ROUND_FLOOR, ROUND_CEILING, ROUND_DOWN]
LIMIT = 1 << 96
WIDE = Context(prec=400, traps=[])
CTX28 = Context(prec=28, rounding=ROUND_HALF_EVEN, traps=[])


def text(d):
    if d.is_zero():
        d = d.copy_abs()
    return format(d, 'f')


def coefficient(d):
    return int(''.join(map(str, d.as_tuple().digits)))


def fit(exact, rounding):
    # Finest scale <= 28 whose rounded coefficient stays below 2^96.
    start = min(max(-exact.as_tuple().exponent, 0), 28)
    for s in range(start, -1, -1):
        q = exact.quantize(Decimal(1).scaleb(-s), rounding=rounding, context=WIDE)
        if coefficient(q) < LIMIT:
            return q
    return None


def exact_op(op, a, b):
    ctx = Context(prec=400, traps=[])
    return {'add': ctx.add, 'sub': ctx.subtract, 'mul': ctx.multiply}[op](a, b)


def arith(op, a, b):
    ctx = CTX28.copy()
    ctx.clear_flags()
    r28 = {'add': ctx.add, 'sub': ctx.subtract, 'mul': ctx.multiply}[op](a, b)
    if not ctx.flags[Rounded] and -r28.as_tuple().exponent <= 28 and coefficient(r28) < LIMIT:
        return text(r28)
    r = fit(exact_op(op, a, b), ROUND_HALF_EVEN)
    return 'overflow' if r is None else text(r)


def quotient(a, b):
    ctx = Context(prec=300, rounding=ROUND_DOWN, traps=[])
    q = ctx.divide(a, b)
    exact = not ctx.flags[Inexact]
    if not exact:
        # A digit far below every scale in play keeps directed and half modes honest.
        q = WIDE.add(q, Decimal(1 if q >= 0 else -1).scaleb(q.adjusted() - 320))
    return q, exact


def divide(a, b, scale, mode):
    if a.is_zero():
        return '0'
    q, exact = quotient(a, b)
    s = min(max(scale, 0), 28)
    natural = max(-a.as_tuple().exponent + b.as_tuple().exponent, 0)
    for t in range(s, -1, -1):
        r = q.quantize(Decimal(1).scaleb(-t), rounding=MODES[mode], context=WIDE)
        if coefficient(r) >= LIMIT:
            continue
        if exact and r == q:
            while -r.as_tuple().exponent > natural and r.as_tuple().digits[-1] == 0 and not r.is_zero():
                r = r.quantize(Decimal(1).scaleb(r.as_tuple().exponent + 1), context=WIDE)
        return text(r)
    return 'overflow'


def round_to(a, scale, mode):
    s = max(scale, 0)
    if -a.as_tuple().exponent <= s:
        return text(a)
    return text(a.quantize(Decimal(1).scaleb(-s), rounding=MODES[mode], context=WIDE))


def power(a, e):
    # Correctly rounded to far more digits than any scale in play, then fitted.
    ctx = Context(prec=120, Emax=MAX_EMAX, Emin=MIN_EMIN, traps=[])
    p = ctx.power(a, e)
    if not p.is_zero() and p.adjusted() > 40:
        return 'overflow'
    r = fit(p, ROUND_HALF_EVEN)
    return 'overflow' if r is None else text(r)


for line in sys.stdin:
    f = line.split()
    op, a = f[0], Decimal(f[1])
    if op == 'round':
        print(round_to(a, int(f[2]), int(f[3])))
        continue
    if op == 'pow':
        print(power(a, int(f[2])))
        continue
    b = Decimal(f[2])
    if op == 'div':
        print(divide(a, b, int(f[3]), int(f[4])))
    else:
        print(arith(op, a, b))
