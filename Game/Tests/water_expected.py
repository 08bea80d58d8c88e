#!/usr/bin/env python3
"""The water cameras' matrices worked out apart from the engine, for the tables of
Game/Tests/WaterSceneTests.cpp and WaterMathTests.cpp.

The eye's world-to-camera matrix looks down -z: the inverse of its rotation (Euler angles applied
z, then x, then y) and place, with z negated. The reflection about the water's plane (normal up,
moved 0.07 along it) comes after it; the clip plane is the water's plane in the mirrored camera's
space, and the oblique projection puts the eye projection's near plane onto it. Run it to print
the numbers: python3 Game/Tests/water_expected.py
"""
import math


def mul(a, b):
    return [[sum(a[i][k] * b[k][j] for k in range(len(b))) for j in range(len(b[0]))] for i in range(len(a))]


def apply(m, v):
    return [sum(m[i][k] * v[k] for k in range(len(v))) for i in range(len(m))]


def inverse(m):
    n = len(m)
    a = [list(map(float, row)) + [1.0 if i == j else 0.0 for j in range(n)] for i, row in enumerate(m)]
    for c in range(n):
        p = max(range(c, n), key=lambda r: abs(a[r][c]))
        a[c], a[p] = a[p], a[c]
        pivot = a[c][c]
        a[c] = [x / pivot for x in a[c]]
        for r in range(n):
            if r != c:
                f = a[r][c]
                a[r] = [x - f * y for x, y in zip(a[r], a[c])]
    return [row[n:] for row in a]


def rotation(euler):
    x, y, z = (math.radians(d) for d in euler)
    rx = [[1, 0, 0], [0, math.cos(x), -math.sin(x)], [0, math.sin(x), math.cos(x)]]
    ry = [[math.cos(y), 0, math.sin(y)], [0, 1, 0], [-math.sin(y), 0, math.cos(y)]]
    rz = [[math.cos(z), -math.sin(z), 0], [math.sin(z), math.cos(z), 0], [0, 0, 1]]
    return mul(mul(ry, rx), rz)


def world_to_camera(position, euler):
    rt = [list(r) for r in zip(*rotation(euler))]
    t = [-x for x in apply(rt, list(position))]
    m = [rt[0] + [t[0]], rt[1] + [t[1]], rt[2] + [t[2]], [0, 0, 0, 1]]
    m[2] = [-x for x in m[2]]
    return m


def reflection(plane):
    x, y, z, w = plane
    return [[1 - 2 * x * x, -2 * x * y, -2 * x * z, -2 * x * w],
            [-2 * x * y, 1 - 2 * y * y, -2 * y * z, -2 * y * w],
            [-2 * x * z, -2 * y * z, 1 - 2 * z * z, -2 * z * w],
            [0, 0, 0, 1]]


def perspective(fov, aspect, near, far):
    f = 1 / math.tan(math.radians(fov) / 2)
    return [[f / aspect, 0, 0, 0], [0, f, 0, 0], [0, 0, -(far + near) / (far - near), -2 * far * near / (far - near)], [0, 0, -1, 0]]


def camera_space_plane(w2c, position, normal, side, offset):
    p = apply(w2c, [position[i] + normal[i] * offset for i in range(3)] + [1])[:3]
    n = [sum(w2c[i][k] * normal[k] for k in range(3)) for i in range(3)]
    length = math.sqrt(sum(x * x for x in n))
    n = [x / length * side for x in n]
    return n + [-sum(a * b for a, b in zip(p, n))]


def oblique_near_row(projection, plane):
    sign = lambda v: 1.0 if v > 0 else (-1.0 if v < 0 else 0.0)
    q = apply(inverse(projection), [sign(plane[0]), sign(plane[1]), 1, 1])
    s = 2.0 / sum(a * b for a, b in zip(plane, q))
    return [plane[j] * s - projection[3][j] for j in range(4)]


def text(values):
    return "{" + ", ".join("%.6g" % x for x in values) + "}"


def main():
    projection = perspective(60, 2.0, 0.3, 100)
    print("eye projection", ", ".join(text(r) for r in projection))
    for eye, euler, height in [((0, 2, -5), (0, 0, 0), 0.0), ((3, 6, -8), (30, 0, 0), 1.0), ((1, 4, 2), (45, 90, 0), 0.5)]:
        mirror = reflection((0, 1, 0, -height - 0.07))
        w2c = mul(world_to_camera(eye, euler), mirror)
        plane = camera_space_plane(w2c, (0, height, 0), (0, 1, 0), 1, 0.07)
        print("eye", eye, "euler", euler, "water", height)
        print("  reflection world to camera", ", ".join(text(r) for r in w2c))
        print("  mirrored eye", text(apply(mirror, list(eye) + [1])[:3]))
        print("  near row", text(oblique_near_row(projection, plane)))
    small = perspective(90, 1, 1, 3)
    for plane in [[0, 0, -1, -2.0], [0, 0.6, -0.8, -1.5], [-0.6, 0, -0.8, -1.2]]:
        print("oblique of", text(plane), "near row", text(oblique_near_row(small, plane)))


if __name__ == "__main__":
    main()
