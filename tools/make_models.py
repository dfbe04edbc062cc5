#!/usr/bin/env python3
"""Writes the models the program ships: assets/gem.obj and gem.mtl (a round brilliant cut),
assets/case.obj and case.mtl (a small textured box) and assets/case.png (its checker texture).

Python 3 standard library only. Run from anywhere:  python3 tools/make_models.py [OUT_DIR]

Conventions of the written files:
- every face lists its corners so that (P1 - P0) x (P2 - P0) points out of the solid, and its
  normal entries are that outward unit normal (one normal per flat facet);
- the gem is centred at the origin (the middle of its bounding box), its axis along +y with the
  table up, then tilted about x so that the table leans toward a camera on the -z side;
- comments avoid the model keywords as separate words, since the program's reader takes every
  word of the file as a token.
"""

import math
import os
import struct
import sys
import zlib

# ---- Round brilliant proportions, as fractions of the girdle diameter (1.0 here) ----
GIRDLE_RADIUS = 0.5
TABLE_RADIUS = 0.28         # corner radius of the octagonal table
CROWN_HEIGHT = 0.15         # girdle top to table: crown angle about 34 degrees
GIRDLE_THICKNESS = 0.03
PAVILION_DEPTH = 0.43       # girdle bottom to culet: pavilion angle about 41 degrees
STAR_FRACTION = 0.5         # how far the star tips reach from the table toward the girdle
LOWER_GIRDLE_FRACTION = 0.78  # how far the lower girdle facets reach toward the culet
GIRDLE_SEGMENTS = 32        # flat girdle facets around the stone
TILT_DEGREES = 20.0         # table leans toward -z

CASE_HALF_SIZE = 0.12
TEXTURE_SIZE = 64
TEXTURE_CELLS = 8


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1], a[2] - b[2])


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def dot(a, b):
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]


def normalise(a):
    length = math.sqrt(dot(a, a))
    return (a[0] / length, a[1] / length, a[2] / length)


class Solid:
    """Positions and outward-facing triangles of one closed model."""

    def __init__(self):
        self.positions = []
        self.triangles = []  # (i0, i1, i2), zero-based

    def add(self, p):
        self.positions.append(p)
        return len(self.positions) - 1

    def triangle(self, a, b, c):
        self.triangles.append((a, b, c))

    def polygon(self, corners):
        """A flat convex polygon as a fan from its first corner."""
        for k in range(1, len(corners) - 1):
            self.triangle(corners[0], corners[k], corners[k + 1])

    def orient_outward(self, centre):
        """Reverses every triangle whose normal points toward the centre of the convex solid;
        returns how many it reversed."""
        fixed = []
        for a, b, c in self.triangles:
            pa, pb, pc = self.positions[a], self.positions[b], self.positions[c]
            n = cross(sub(pb, pa), sub(pc, pa))
            middle = tuple((pa[k] + pb[k] + pc[k]) / 3.0 for k in range(3))
            fixed.append((a, b, c) if dot(n, sub(middle, centre)) > 0 else (a, c, b))
        reversed_count = sum(1 for old, new in zip(self.triangles, fixed) if old != new)
        self.triangles = fixed
        return reversed_count

    def normal_of(self, triangle):
        a, b, c = (self.positions[i] for i in triangle)
        return normalise(cross(sub(b, a), sub(c, a)))


def ring_point(radius, angle, height):
    return (radius * math.cos(angle), height, radius * math.sin(angle))


def brilliant():
    gem = Solid()
    eighth = 2.0 * math.pi / 8.0
    half = eighth / 2.0
    girdle_top_y = GIRDLE_THICKNESS / 2.0
    girdle_bottom_y = -GIRDLE_THICKNESS / 2.0
    table_y = girdle_top_y + CROWN_HEIGHT
    culet_y = girdle_bottom_y - PAVILION_DEPTH

    # Table corners at the eight main angles.
    table = [gem.add(ring_point(TABLE_RADIUS, i * eighth, table_y)) for i in range(8)]
    # Girdle rings: GIRDLE_SEGMENTS points each, the main angles among them.
    step = 2.0 * math.pi / GIRDLE_SEGMENTS
    per_eighth = GIRDLE_SEGMENTS // 8
    top = [gem.add(ring_point(GIRDLE_RADIUS, j * step, girdle_top_y)) for j in range(GIRDLE_SEGMENTS)]
    bottom = [gem.add(ring_point(GIRDLE_RADIUS, j * step, girdle_bottom_y))
              for j in range(GIRDLE_SEGMENTS)]

    # Star tips halfway between the mains. A bezel kite (table corner, two star tips, girdle
    # main point) is flat when the tips' midpoint lies on the line from the table corner to the
    # girdle point in the kite's mirror plane: solve the tip's radius and height from that.
    along = STAR_FRACTION
    mid_radius = TABLE_RADIUS + along * (GIRDLE_RADIUS - TABLE_RADIUS)
    mid_height = table_y + along * (girdle_top_y - table_y)
    star = [gem.add(ring_point(mid_radius / math.cos(half), i * eighth + half, mid_height))
            for i in range(8)]

    # Lower girdle tips between the pavilion mains, placed the same way on the line from the
    # girdle main point to the culet so that every pavilion main kite is flat.
    along = LOWER_GIRDLE_FRACTION
    mid_radius = GIRDLE_RADIUS * (1.0 - along)
    mid_height = girdle_bottom_y + along * (culet_y - girdle_bottom_y)
    lower = [gem.add(ring_point(mid_radius / math.cos(half), i * eighth + half, mid_height))
             for i in range(8)]
    culet = gem.add((0.0, culet_y, 0.0))

    gem.polygon(table)
    for i in range(8):
        nxt = (i + 1) % 8
        prev = (i - 1) % 8
        main = i * per_eighth  # girdle index of main angle i
        gem.triangle(table[i], star[i], table[nxt])                       # star facet
        gem.polygon([table[i], star[prev], top[main], star[i]])            # bezel kite
        for j in range(main, main + per_eighth):                          # upper girdle facets
            gem.triangle(star[i], top[j], top[(j + 1) % GIRDLE_SEGMENTS])
        gem.polygon([bottom[main], lower[prev], culet, lower[i]])          # pavilion main kite
        for j in range(main, main + per_eighth):                          # lower girdle facets
            gem.triangle(lower[i], bottom[j], bottom[(j + 1) % GIRDLE_SEGMENTS])
    for j in range(GIRDLE_SEGMENTS):                                      # girdle band
        k = (j + 1) % GIRDLE_SEGMENTS
        gem.polygon([top[j], top[k], bottom[k], bottom[j]])
    gem.orient_outward((0.0, (table_y + culet_y) / 2.0, 0.0))

    # Centre the bounding box at the origin, then tilt the table toward -z.
    low = [min(p[k] for p in gem.positions) for k in range(3)]
    high = [max(p[k] for p in gem.positions) for k in range(3)]
    centre = [(low[k] + high[k]) / 2.0 for k in range(3)]
    angle = math.radians(-TILT_DEGREES)
    c, s = math.cos(angle), math.sin(angle)
    placed = []
    for p in gem.positions:
        x, y, z = (p[k] - centre[k] for k in range(3))
        placed.append((x, y * c - z * s, y * s + z * c))
    gem.positions = placed
    return gem


def box(half_size):
    solid = Solid()
    h = half_size
    corners = [solid.add((x, y, z)) for x in (-h, h) for y in (-h, h) for z in (-h, h)]

    def at(x, y, z):
        return corners[(x > 0) * 4 + (y > 0) * 2 + (z > 0)]

    faces = [
        [at(h, -h, -h), at(h, h, -h), at(h, h, h), at(h, -h, h)],
        [at(-h, -h, h), at(-h, h, h), at(-h, h, -h), at(-h, -h, -h)],
        [at(-h, h, -h), at(-h, h, h), at(h, h, h), at(h, h, -h)],
        [at(-h, -h, h), at(-h, -h, -h), at(h, -h, -h), at(h, -h, h)],
        [at(-h, -h, h), at(h, -h, h), at(h, h, h), at(-h, h, h)],
        [at(h, -h, -h), at(-h, -h, -h), at(-h, h, -h), at(h, h, -h)],
    ]
    for quad in faces:
        solid.polygon(quad)
    # The quads above are listed outward already, which keeps their texture corners in order.
    assert solid.orient_outward((0.0, 0.0, 0.0)) == 0
    return solid


def number(value):
    text = "%.6f" % value
    return "0.000000" if text == "-0.000000" else text


def write_obj(path, header, solid, material_library, material, textured):
    # One normal entry per distinct facet normal.
    normal_ids = {}
    normals = []
    face_normals = []
    for t in solid.triangles:
        key = tuple(number(c) for c in solid.normal_of(t))
        if key not in normal_ids:
            normal_ids[key] = len(normals)
            normals.append(key)
        face_normals.append(normal_ids[key])

    lines = ["# " + line for line in header]
    lines.append("mtllib " + material_library)
    lines.append("o " + material)
    lines += ["v %s %s %s" % tuple(number(c) for c in p) for p in solid.positions]
    if textured:
        square = [(0.0, 0.0), (1.0, 0.0), (1.0, 1.0), (0.0, 1.0)]
        lines += ["vt %s %s" % (number(u), number(v)) for u, v in square]
    lines += ["vn %s %s %s" % n for n in normals]
    lines.append("usemtl " + material)
    lines.append("s off")
    for index, t in enumerate(solid.triangles):
        n = face_normals[index] + 1
        if textured:
            # Both triangles of a quad share the square's texture: corners 0,1,2 then 0,2,3.
            uv = (1, 2, 3) if index % 2 == 0 else (1, 3, 4)
            corners = ["%d/%d/%d" % (p + 1, uv[k], n) for k, p in enumerate(t)]
        else:
            corners = ["%d//%d" % (p + 1, n) for p in t]
        lines.append("f " + " ".join(corners))
    with open(path, "w", newline="\n") as out:
        out.write("\n".join(lines) + "\n")


def write_mtl(path, header, material, ambient, diffuse, specular, shininess, texture=None):
    lines = ["# " + line for line in header]
    lines.append("newmtl " + material)
    lines.append("Ka %s %s %s" % tuple(number(c) for c in ambient))
    lines.append("Kd %s %s %s" % tuple(number(c) for c in diffuse))
    lines.append("Ks %s %s %s" % tuple(number(c) for c in specular))
    lines.append("Ns %s" % number(shininess))
    lines.append("d 1.000000")
    lines.append("illum 2")
    if texture:
        lines.append("map_Kd " + texture)
    with open(path, "w", newline="\n") as out:
        out.write("\n".join(lines) + "\n")


def write_checker_png(path, size, cells):
    """An RGB checker of two warm tones with a thin dark grid, as a PNG."""
    rows = bytearray()
    cell = size // cells
    for y in range(size):
        rows.append(0)  # filter: none
        for x in range(size):
            if x % cell == 0 or y % cell == 0:
                rgb = (60, 40, 30)
            elif ((x // cell) + (y // cell)) % 2 == 0:
                rgb = (200, 150, 90)
            else:
                rgb = (120, 70, 40)
            rows.extend(rgb)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "assets")
    os.makedirs(out_dir, exist_ok=True)

    gem = brilliant()
    write_obj(os.path.join(out_dir, "gem.obj"),
              ["Round brilliant cut: %d triangles, flat facets, made by make_models.py"
               % len(gem.triangles)],
              gem, "gem.mtl", "gem", textured=False)
    write_mtl(os.path.join(out_dir, "gem.mtl"), ["Clear stone, made by make_models.py"], "gem",
              (0.05, 0.05, 0.06), (0.92, 0.95, 1.0), (1.0, 1.0, 1.0), 200.0)

    case = box(CASE_HALF_SIZE)
    write_obj(os.path.join(out_dir, "case.obj"),
              ["Small box with a checker texture, made by make_models.py"],
              case, "case.mtl", "case", textured=True)
    write_mtl(os.path.join(out_dir, "case.mtl"), ["Checker box, made by make_models.py"], "case",
              (0.2, 0.2, 0.2), (0.8, 0.8, 0.8), (0.3, 0.3, 0.3), 20.0, texture="case.png")
    write_checker_png(os.path.join(out_dir, "case.png"), TEXTURE_SIZE, TEXTURE_CELLS)
    print("gem: %d positions, %d triangles; case: %d positions, %d triangles"
          % (len(gem.positions), len(gem.triangles), len(case.positions), len(case.triangles)))


if __name__ == "__main__":
    main()
