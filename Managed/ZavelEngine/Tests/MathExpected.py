#!/usr/bin/env python3
"""Writes MathExpected.inc: expected results of the managed math value types, computed here
independently of the C++ code, in single precision with the evaluation order the API fixes.

Every float operation is done in double and rounded to float32 (exact for +, -, *, / and sqrt of
float32 operands); trigonometry widens to double and rounds the result, as Mathf does. Values
are written as hexadecimal float literals, so the table holds the exact bits.

Run from this folder:  python3 MathExpected.py > MathExpected.inc
"""
import math
import struct


def f(x):
    """Rounds a Python float to the nearest float32."""
    return struct.unpack('<f', struct.pack('<f', x))[0]


def bits(x):
    return struct.unpack('<i', struct.pack('<f', f(x)))[0]


def add(a, b): return f(a + b)
def sub(a, b): return f(a - b)
def mul(a, b): return f(a * b)
def div(a, b): return f(a / b) if b != 0 else (math.copysign(math.inf, a) if a != 0 else math.nan)


def lit(x):
    x = f(x)
    if math.isnan(x):
        return "kNaN"
    if math.isinf(x):
        return "kInf" if x > 0 else "-kInf"
    return x.hex() + "f"


def vec(v): return "{" + ", ".join(lit(c) for c in v) + "}"


RAD2DEG = f(57.29578)
DEG2RAD = f(0.017453292)


# ---- vectors -----------------------------------------------------------------------------
def dot3(a, b): return add(add(mul(a[0], b[0]), mul(a[1], b[1])), mul(a[2], b[2]))
def mag3(a): return f(math.sqrt(dot3(a, a)))


def norm3(a):
    m = mag3(a)
    if m > f(1e-5):
        return [div(c, m) for c in a]
    return [0.0, 0.0, 0.0]


def clamp(v, lo, hi):
    if v < lo:
        return lo
    if v > hi:
        return hi
    return v


def acos_f(x): return f(math.acos(x))
def angle3(a, b): return mul(acos_f(clamp(dot3(norm3(a), norm3(b)), -1.0, 1.0)), RAD2DEG)


def project3(v, n):
    s = dot3(n, n)
    if s < 1.17549435e-38:
        return [0.0, 0.0, 0.0]
    d = dot3(v, n)
    return [div(mul(c, d), s) for c in n]


def lerp3(a, b, t):
    t = clamp(t, 0.0, 1.0)
    return [add(a[i], mul(sub(b[i], a[i]), t)) for i in range(3)]


def sar(x, n):  # arithmetic shift right of an int32
    return x >> n


def shl(x, n):  # int32 shift left, wrapping
    r = (x << n) & 0xFFFFFFFF
    return r - (1 << 32) if r >= 1 << 31 else r


def hash3(v): return bits(v[0]) ^ shl(bits(v[1]), 2) ^ sar(bits(v[2]), 2)
def hash4(v): return bits(v[0]) ^ shl(bits(v[1]), 2) ^ sar(bits(v[2]), 2) ^ sar(bits(v[3]), 1)


def dot2(a, b): return add(mul(a[0], b[0]), mul(a[1], b[1]))


def norm2(a):
    m = f(math.sqrt(dot2(a, a)))
    return [div(c, m) for c in a] if m > f(1e-5) else [0.0, 0.0]


def angle2(a, b): return mul(acos_f(clamp(dot2(norm2(a), norm2(b)), -1.0, 1.0)), RAD2DEG)


# ---- quaternions -------------------------------------------------------------------------
def qmul(a, b):
    ax, ay, az, aw = a
    bx, by, bz, bw = b
    return [sub(add(add(mul(aw, bx), mul(ax, bw)), mul(ay, bz)), mul(az, by)),
            sub(add(add(mul(aw, by), mul(ay, bw)), mul(az, bx)), mul(ax, bz)),
            sub(add(add(mul(aw, bz), mul(az, bw)), mul(ax, by)), mul(ay, bx)),
            sub(sub(sub(mul(aw, bw), mul(ax, bx)), mul(ay, by)), mul(az, bz))]


def qrot(q, v):
    x, y, z, w = q
    x2, y2, z2 = mul(x, 2), mul(y, 2), mul(z, 2)
    xx, yy, zz = mul(x, x2), mul(y, y2), mul(z, z2)
    xy, xz, yz = mul(x, y2), mul(x, z2), mul(y, z2)
    wx, wy, wz = mul(w, x2), mul(w, y2), mul(w, z2)

    def row(a, b, c): return add(add(mul(a, v[0]), mul(b, v[1])), mul(c, v[2]))
    return [row(sub(1, add(yy, zz)), sub(xy, wz), add(xz, wy)),
            row(add(xy, wz), sub(1, add(xx, zz)), sub(yz, wx)),
            row(sub(xz, wy), add(yz, wx), sub(1, add(xx, yy)))]


def qdot(a, b): return add(add(add(mul(a[0], b[0]), mul(a[1], b[1])), mul(a[2], b[2])), mul(a[3], b[3]))
def qangle(a, b): return mul(mul(acos_f(min(abs(qdot(a, b)), 1.0)), 2.0), RAD2DEG)


# ---- matrices (m[row][col]) ----------------------------------------------------------------
def mmul(a, b):
    return [[add(add(add(mul(a[r][0], b[0][c]), mul(a[r][1], b[1][c])), mul(a[r][2], b[2][c])), mul(a[r][3], b[3][c]))
             for c in range(4)] for r in range(4)]


def mpoint(m, v):
    def row(r): return add(m[r][3], add(add(mul(m[r][0], v[0]), mul(m[r][1], v[1])), mul(m[r][2], v[2])))
    k = div(1.0, row(3))
    return [mul(row(0), k), mul(row(1), k), mul(row(2), k)]


def mstore(m):  # column-major storage order
    return [m[i % 4][i // 4] for i in range(16)]


# ---- Mathf ---------------------------------------------------------------------------------
def smooth_damp(current, target, velocity, smooth_time, max_speed, dt):
    smooth_time = max(f(0.0001), smooth_time) if not math.isnan(smooth_time) else smooth_time
    omega = div(2.0, smooth_time)
    x = mul(omega, dt)
    k = div(1.0, add(add(add(1.0, x), mul(x, mul(f(0.48), x))), mul(x, mul(x, mul(f(0.235), x)))))
    change = sub(current, target)
    m = mul(max_speed, smooth_time)
    change = clamp(change, -m, m)
    goal = sub(current, change)
    temp = mul(add(velocity, mul(omega, change)), dt)
    out = add(goal, mul(add(change, temp), k))
    if (sub(target, current) > 0) == (out > target):
        return target, 0.0
    return out, mul(sub(velocity, mul(omega, temp)), k)


def round_half_even(x):
    # Python's round() of a float is half to even: an independent rule from the C++ split. A zero
    # result keeps the sign of the input, as the split into integral part and fraction does.
    r = float(round(x))
    return math.copysign(0.0, x) if r == 0 else r


def grayscale(c): return add(add(mul(f(0.299), c[0]), mul(f(0.587), c[1])), mul(f(0.114), c[2]))


def to_byte(c):
    if math.isnan(c):
        return 0
    return int(mul(clamp(c, 0.0, 1.0), 255.0)) & 0xFF


def main():
    out = ["// Generated by MathExpected.py from independent single-precision arithmetic; do not edit.",
           "// clang-format off"]

    v3 = [[3, 4, 12], [0.1, 0.2, 0.3], [-1.5, 2.25, 1000], [0, 0, 1e-6], [0, 0, 2e-5], [1e-3, -7e-4, 2e-4],
          [123.456, -0.001, 42]]
    v3 = [[f(c) for c in v] for v in v3]
    out.append("struct Vector3Case { Vector3 v; float magnitude; Vector3 normalized; int32_t hash; };")
    out.append("const Vector3Case kVector3Cases[] = {")
    for v in v3:
        out.append("    {%s, %s, %s, %d}," % (vec(v), lit(mag3(v)), vec(norm3(v)), hash3(v)))
    out.append("};")

    pairs = [([1, 0, 0], [-1, 0, 0]), ([1, 2, 3], [4, -5, 6]), ([0.3, 0.1, -0.7], [0.2, 0.9, 0.1]),
             ([1, 0, 0], [0, 0, 0]), ([5, 5, 0], [5, 5, 1e-3]), ([2, -1, 0.5], [0.25, 3, -4])]
    pairs = [([f(c) for c in a], [f(c) for c in b]) for a, b in pairs]
    out.append("struct Vector3PairCase { Vector3 a, b; float dot, angle, distance; Vector3 project, lerp03; };")
    out.append("const Vector3PairCase kVector3PairCases[] = {")
    for a, b in pairs:
        d = [sub(a[i], b[i]) for i in range(3)]
        out.append("    {%s, %s, %s, %s, %s, %s, %s}," % (vec(a), vec(b), lit(dot3(a, b)), lit(angle3(a, b)), lit(mag3(d)),
                                                     vec(project3(a, b)), vec(lerp3(a, b, f(0.3)))))
    out.append("};")

    p2 = [([1, 0], [0, 1]), ([3, -1], [-2, 0.5]), ([0.6, 0.8], [0.6, 0.8])]
    out.append("struct Vector2PairCase { Vector2 a, b; float angle; };")
    out.append("const Vector2PairCase kVector2PairCases[] = {")
    for a, b in p2:
        a = [f(c) for c in a]
        b = [f(c) for c in b]
        out.append("    {%s, %s, %s}," % (vec(a), vec(b), lit(angle2(a, b))))
    out.append("};")

    v4 = [[1.5, -2.25, 3, -0.5], [0, -0.0, 1e-20, 7]]
    out.append("struct Vector4HashCase { Vector4 v; int32_t hash; };")
    out.append("const Vector4HashCase kVector4HashCases[] = {")
    for v in v4:
        v = [f(c) for c in v]
        out.append("    {%s, %d}," % (vec(v), hash4(v)))
    out.append("};")

    s = math.sqrt(0.5)
    quats = [([0, 0, 0, 1], [0, f(s), 0, f(s)]), ([0.1, 0.2, 0.3, 0.9], [-0.4, 0.5, 0.1, 0.7]),
             ([1, 2, 3, 4], [0.5, -0.5, 0.5, -0.5]), ([0, 0, 0, 1], [0, 0, 0, -1])]
    vs = [[1, 0, 0], [0.5, -2, 3.25]]
    out.append("struct QuaternionCase { Quaternion a, b; Quaternion product; float angle; Vector3 rotated[2]; };")
    out.append("const Vector3 kQuaternionCaseVectors[2] = {%s, %s};" % (vec([f(c) for c in vs[0]]), vec([f(c) for c in vs[1]])))
    out.append("const QuaternionCase kQuaternionCases[] = {")
    for a, b in quats:
        a = [f(c) for c in a]
        b = [f(c) for c in b]
        rot = [qrot(a, [f(c) for c in v]) for v in vs]
        out.append("    {%s, %s, %s, %s, {%s, %s}}," % (vec(a), vec(b), vec(qmul(a, b)), lit(qangle(a, b)), vec(rot[0]), vec(rot[1])))
    out.append("};")

    a = [[f(x) for x in r] for r in [[1, 2, 3, 4], [0.5, -1, 0, 2], [3, 0.25, -2, 1], [0, 0.1, 0.2, 1]]]
    b = [[f(x) for x in r] for r in [[-1, 0.5, 2, 0], [1.5, 1, 0, -3], [0, 2, 1, 0.75], [0.3, 0, 0, 1]]]
    pt = [f(0.7), f(-1.3), f(2.9)]
    out.append("const float kMatrixA[16] = %s;" % vec(mstore(a)))
    out.append("const float kMatrixB[16] = %s;" % vec(mstore(b)))
    out.append("const float kMatrixProduct[16] = %s;" % vec(mstore(mmul(a, b))))
    out.append("const Vector3 kMatrixPoint = %s;" % vec(pt))
    out.append("const Vector3 kMatrixAPoint = %s;" % vec(mpoint(a, pt)))

    colors = [[1, 1, 1, 1], [0, 0, 1, 1], [0.2, 0.4, 0.6, 0.8], [1.2, -0.1, 0.5, 0.999], [0.75, 0.01, 0.333, 0.5]]
    out.append("struct ColorCase { Color c; float grayscale; uint8_t bytes[4]; };")
    out.append("const ColorCase kColorCases[] = {")
    for c in colors:
        c = [f(x) for x in c]
        out.append("    {%s, %s, {%s}}," % (vec(c), lit(grayscale(c)), ", ".join(str(to_byte(x)) for x in c)))
    out.append("};")

    damp = [(0, 10, 0, 0.3, math.inf, 1 / 60), (0, 10, 5, 0.3, 4, 0.02), (9.99, 10, 30, 0.1, math.inf, 0.05),
            (5, -5, -1, 0, math.inf, 0.016), (100, 0, 0, 2, 20, 0.1)]
    out.append("struct SmoothDampCase { float current, target, velocity, smoothTime, maxSpeed, deltaTime, out, outVelocity; };")
    out.append("const SmoothDampCase kSmoothDampCases[] = {")
    for c in damp:
        c = [f(x) for x in c]
        o, ov = smooth_damp(*c)
        out.append("    {%s, %s, %s}," % (", ".join(lit(x) for x in c), lit(o), lit(ov)))
    out.append("};")

    rounds = [2.5, 3.5, -2.5, -3.5, 0.5, 1.5, -0.5, 0.49999997, -0.49999997, 1e7 + 1, 8388609.0, 123.456, -7.5, -8.5,
              4194304.5]
    out.append("struct RoundCase { float value; float rounded; };")
    out.append("const RoundCase kRoundCases[] = {")
    for r in rounds:
        r = f(r)
        out.append("    {%s, %s}," % (lit(r), lit(round_half_even(r))))
    out.append("};")
    print("\n".join(out))


if __name__ == "__main__":
    main()
