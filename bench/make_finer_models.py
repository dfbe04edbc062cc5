#!/usr/bin/env python3
"""Writes two models of the gem's size for measuring the ray kernel on many faces:

- gem-16x.obj: the shipped gem with every triangle cut into 16 by its edge midpoints (twice into
  four: (a, ab, ca), (ab, b, bc), (ca, bc, c), (ab, bc, ca)), the same shape; each facet's
  triangles are coplanar and follow each other in the face list, as in the shipped gem;
- gem-distinct.obj: as many faces (2784 for the shipped gem), no two on one plane: a ball of
  rings, each turned half a step against the next, capped at both poles; convex.

Python 3 standard library only.  python3 bench/make_finer_models.py GEM_OBJ OUT_DIR
Both files use the shipped gem's material (gem.mtl) and flat normals, one per face.
"""

import math
import os
import sys


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def unit(a):
    n = math.sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2])
    return (a[0] / n, a[1] / n, a[2] / n)


def read_obj(path):
    positions, triangles = [], []
    with open(path) as f:
        for line in f:
            words = line.split()
            if not words:
                continue
            if words[0] == "v":
                positions.append(tuple(float(w) for w in words[1:4]))
            elif words[0] == "f":
                triangles.append(tuple(int(w.split("/")[0]) - 1 for w in words[1:4]))
    return positions, triangles


def split_in_four(positions, triangles):
    made = {}

    def midpoint(a, b):
        key = (min(a, b), max(a, b))
        if key not in made:
            pa, pb = positions[a], positions[b]
            positions.append(tuple(0.5 * (pa[k] + pb[k]) for k in range(3)))
            made[key] = len(positions) - 1
        return made[key]

    out = []
    for a, b, c in triangles:
        ab, bc, ca = midpoint(a, b), midpoint(b, c), midpoint(c, a)
        out += [(a, ab, ca), (ab, b, bc), (ca, bc, c), (ab, bc, ca)]
    return out


def ball_of_rings(faces, radius):
    """A convex ball with `faces` triangles (2 * sides * rings), no two coplanar."""
    sides = 48
    rings = max(2, faces // (2 * sides))
    positions = [(0.0, radius, 0.0)]
    for i in range(1, rings + 1):
        polar = math.pi * i / (rings + 1)
        for j in range(sides):
            around = 2 * math.pi * (j + 0.5 * (i % 2)) / sides
            positions.append((radius * math.sin(polar) * math.cos(around), radius * math.cos(polar),
                              radius * math.sin(polar) * math.sin(around)))
    positions.append((0.0, -radius, 0.0))
    bottom = len(positions) - 1

    def at(i, j):  # ring i (1 to rings), corner j
        return 1 + (i - 1) * sides + j % sides

    triangles = [(0, at(1, j + 1), at(1, j)) for j in range(sides)]
    for i in range(1, rings):
        # Odd rings are turned half a step on: ring i + 1's corner j + shift lies between
        # ring i's corners j and j + 1.
        shift = i % 2
        for j in range(sides):
            a, b = at(i, j), at(i, j + 1)
            c, d = at(i + 1, j + shift), at(i + 1, j + shift + 1)
            triangles.append((a, b, c))
            triangles.append((b, d, c))
    triangles += [(bottom, at(rings, j), at(rings, j + 1)) for j in range(sides)]
    # Wind every face outwards (the ball is centred at the origin).
    wound = []
    for a, b, c in triangles:
        n = cross(sub(positions[b], positions[a]), sub(positions[c], positions[a]))
        centre = [sum(positions[k][m] for k in (a, b, c)) for m in range(3)]
        wound.append((a, b, c) if sum(n[m] * centre[m] for m in range(3)) > 0 else (a, c, b))
    return positions, wound


def write_obj(path, comment, positions, triangles):
    with open(path, "w") as f:
        f.write("# %s\nmtllib gem.mtl\no gem\n" % comment)
        for p in positions:
            f.write("v %.9f %.9f %.9f\n" % p)
        for a, b, c in triangles:
            n = unit(cross(sub(positions[b], positions[a]), sub(positions[c], positions[a])))
            f.write("vn %.6f %.6f %.6f\n" % n)
        f.write("usemtl gem\ns off\n")
        for i, (a, b, c) in enumerate(triangles):
            f.write("f %d//%d %d//%d %d//%d\n" % (a + 1, i + 1, b + 1, i + 1, c + 1, i + 1))


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: make_finer_models.py GEM_OBJ OUT_DIR")
    positions, triangles = read_obj(sys.argv[1])
    os.makedirs(sys.argv[2], exist_ok=True)
    finer = split_in_four(positions, split_in_four(positions, triangles))
    write_obj(os.path.join(sys.argv[2], "gem-16x.obj"),
              "the shipped gem, every triangle cut into 16 coplanar ones", positions, finer)
    radius = max(math.sqrt(sum(c * c for c in p)) for p in positions)
    ball, faces = ball_of_rings(len(finer), radius)
    write_obj(os.path.join(sys.argv[2], "gem-distinct.obj"),
              "%d faces, no two on one plane" % len(faces), ball, faces)


if __name__ == "__main__":
    main()
