#!/usr/bin/env python3
"""Independent reckoning of the money and earnings values the economy tests expect.

Run it to see where each expected number in EconomyTests.cpp comes from."""
import math
from fractions import Fraction

def ratio(a, b):
    if b == 0:
        return math.inf
    if a == 0:
        return 0.0
    sign = (1 if a > 0 else -1) * (1 if b > 0 else -1)
    if abs(a) > 10**12 * abs(b):
        return float(sign * (abs(a) // abs(b)))
    if 10**12 * abs(a) < abs(b):
        return 0.0
    return sign * 10 ** (math.log10(abs(a)) - math.log10(abs(b)))

print("ratio 1/3", ratio(1, 3))
print("ratio -6/3", ratio(-6, 3))
print("ratio 3e13/1", ratio(3 * 10**13, 1))
print("ratio (1e13+1)/-2", ratio(10**13 + 1, -2))
print("ratio 1/2e12", ratio(1, 2 * 10**12))

# Segments over [0, 100000): a x2 multiplier for [20000, 50000), a +0.5 additive from 40000 on.
def segments(bonus):
    out = [(20000, 2 * (1 + bonus)), (10000, 2 * (1.5 + bonus)), (50000, 1 * (1.5 + bonus))]
    covered = sum(d for d, _ in out)
    out.append((100000 - covered, 1.0))
    return out

for bonus in (0.0, 0.25):
    print("segments bonus", bonus, segments(bonus))

# Trip 10 s, value 1 per trip, milestone multiplier 2.
trips = sum(Fraction(d, 10000) * Fraction(f).limit_denominator() for d, f in segments(0.0))
print("earned", trips * 2)

# A day on a 1 s frame: trip 7 s, value 3. Each payment drops the fraction below one.
def frames(n, step, trip, value):
    accrued, paid = 0.0, 0
    for _ in range(n):
        accrued += (value / 10000) * (step / (trip / 10000))
        if accrued >= 1:
            paid += int(accrued)
            accrued = 0.0
    return paid, accrued
print("frames trip 10 s value 5, 60 x 1 s:", frames(60, 1000, 10000, 5))

# Open-now cost of a trunk (GameServicesTests): maximum 10, opening 600 s, in single precision.
import struct
def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]
def open_now_cost(remaining_minutes, maximum=10, open_seconds=600.0):
    if remaining_minutes <= 0:
        return 0
    total = f32(open_seconds / 60.0)
    share = min(max(f32(remaining_minutes / total), 0.0), 1.0)
    cost = min(max(f32(maximum * share + 1.0), 1.0), maximum)
    return int(cost)
for m in (10.0, 5.0, 0.01, 0.0):
    print("open-now cost", m, "min:", open_now_cost(f32(m)))

# Minutes shown for a total of seconds: halves go to the even neighbour (Python's round).
for s in (5430.0, 5370.0, 5430.1, 90.0, 150.0):
    print("player minutes", s, round(s / 60))

# Income an hour: trips an hour at the level's duration times the cabbie's value a trip.
print("market level 1, ann level 1:", 3600 / 5.0 * 1.0, "an hour;", int(3600 / 5.0 * 1.0 / 3600), "a second")
print("market level 4, ann level 3:", 3600 / 3.645 * 1.5, "an hour;", int(3600 / 3.645 * 1.5 / 3600), "a second")
print("eight hours at 720 an hour in hundredths:", 8 * 720 / 100)
