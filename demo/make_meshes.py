#!/usr/bin/env python3
"""Writes the sample demo's meshes as Wavefront OBJ files, and the tunnel, which needs two
different coordinate sets, as a glTF file (qxpack mesh turns them into package entries).

    make_meshes.py OUTDIR

Every shape is computed here; nothing is read. Some files carry their own normals, one
("rock") leaves them to qxpack to compute, and several use polygons of more than three
corners, which qxpack splits into triangles.
"""
import base64
import json
import math
import os
import struct
import sys


class Obj:
    """Collects positions, coordinates, normals and faces; indices are 1-based as in OBJ."""

    def __init__(self, comment):
        self.lines = ["# " + comment]
        self.v = self.vt = self.vn = 0

    def pos(self, x, y, z):
        self.lines.append("v %.5f %.5f %.5f" % (x, y, z))
        self.v += 1
        return self.v

    def tex(self, u, v):
        self.lines.append("vt %.5f %.5f" % (u, v))
        self.vt += 1
        return self.vt

    def nrm(self, x, y, z):
        length = math.sqrt(x * x + y * y + z * z) or 1.0
        self.lines.append("vn %.5f %.5f %.5f" % (x / length, y / length, z / length))
        self.vn += 1
        return self.vn

    def face(self, corners):
        """corners: tuples (v,), (v, t) or (v, t, n); t may be None."""
        words = []
        for c in corners:
            if len(c) == 1:
                words.append("%d" % c[0])
            elif len(c) == 2:
                words.append("%d/%d" % c)
            elif c[1] is None:
                words.append("%d//%d" % (c[0], c[2]))
            else:
                words.append("%d/%d/%d" % c)
        self.lines.append("f " + " ".join(words))

    def save(self, path):
        with open(path, "w") as out:
            out.write("\n".join(self.lines) + "\n")


def grid_surface(obj, rows, cols, point, normal=None, uv_scale=(1.0, 1.0)):
    """A (rows+1) x (cols+1) grid of vertices from point(u, v) in [0,1]^2, quads between."""
    index = {}
    for i in range(rows + 1):
        for j in range(cols + 1):
            u, v = j / cols, i / rows
            p = obj.pos(*point(u, v))
            t = obj.tex(u * uv_scale[0], v * uv_scale[1])
            n = obj.nrm(*normal(u, v)) if normal else None
            index[i, j] = (p, t, n) if normal else (p, t)
    for i in range(rows):
        for j in range(cols):
            obj.face([index[i, j], index[i, j + 1], index[i + 1, j + 1], index[i + 1, j]])


def torus(path):
    obj = Obj("torus: major radius 1, minor radius 0.4, with normals")
    big, small = 1.0, 0.4

    def point(u, v):
        a, b = u * 2 * math.pi, v * 2 * math.pi
        r = big + small * math.cos(b)
        return (r * math.cos(a), small * math.sin(b), -r * math.sin(a))

    def normal(u, v):
        a, b = u * 2 * math.pi, v * 2 * math.pi
        return (math.cos(b) * math.cos(a), math.sin(b), -math.cos(b) * math.sin(a))

    grid_surface(obj, 16, 32, point, normal, (4.0, 1.0))
    obj.save(path)


def save_gltf(path, positions, normals, sets, triangles):
    """One mesh in one node: float positions, normals and coordinate sets (OBJ-style v, written
    as glTF's 1 - v), 16-bit indices, all in one buffer inside the file."""
    count = len(positions)
    blobs = [struct.pack("<%df" % (3 * count), *[c for p in positions for c in p]),
             struct.pack("<%df" % (3 * count), *[c for n in normals for c in n])]
    for uv in sets:
        blobs.append(struct.pack("<%df" % (2 * count), *[c for u, v in uv for c in (u, 1.0 - v)]))
    blobs.append(struct.pack("<%dH" % (3 * len(triangles)), *[i for t in triangles for i in t]))
    views, offset = [], 0
    for blob in blobs:
        views.append({"buffer": 0, "byteOffset": offset, "byteLength": len(blob)})
        offset += len(blob) + (-len(blob)) % 4
    data = b"".join(blob + b"\0" * ((-len(blob)) % 4) for blob in blobs)
    low = [min(p[k] for p in positions) for k in range(3)]
    high = [max(p[k] for p in positions) for k in range(3)]
    accessors = [{"bufferView": 0, "componentType": 5126, "count": count, "type": "VEC3", "min": low,
                  "max": high},
                 {"bufferView": 1, "componentType": 5126, "count": count, "type": "VEC3"}]
    attributes = {"POSITION": 0, "NORMAL": 1}
    for k in range(len(sets)):
        attributes["TEXCOORD_%d" % k] = len(accessors)
        accessors.append({"bufferView": 2 + k, "componentType": 5126, "count": count, "type": "VEC2"})
    accessors.append({"bufferView": len(blobs) - 1, "componentType": 5123, "count": 3 * len(triangles),
                      "type": "SCALAR"})
    document = {
        "asset": {"version": "2.0", "generator": "make_meshes.py"},
        "scene": 0, "scenes": [{"nodes": [0]}], "nodes": [{"mesh": 0}],
        "meshes": [{"primitives": [{"attributes": attributes, "indices": len(accessors) - 1}]}],
        "buffers": [{"byteLength": len(data),
                     "uri": "data:application/octet-stream;base64," + base64.b64encode(data).decode()}],
        "bufferViews": views, "accessors": accessors}
    with open(path, "w") as out:
        json.dump(document, out, indent=1)
        out.write("\n")


def tube(path):
    """The tunnel: radius 2, length 24, seen from inside (normals inward). Set 0 tiles the stone
    twice around and six times along; set 1 stretches the second texture once over the whole
    tunnel, so the two layers of its two-texture material move apart."""
    rows, cols = 24, 24
    positions, normals, tiled, whole = [], [], [], []
    for i in range(rows + 1):
        for j in range(cols + 1):
            u, v = j / cols, i / rows
            a = u * 2 * math.pi
            positions.append((2.0 * math.cos(a), 2.0 * math.sin(a), -v * 24.0))
            normals.append((-math.cos(a), -math.sin(a), 0.0))
            tiled.append((u * 2.0, v * 6.0))
            whole.append((u, v))
    triangles = []
    for i in range(rows):
        for j in range(cols):
            a, b = i * (cols + 1) + j, i * (cols + 1) + j + 1
            c, d = (i + 1) * (cols + 1) + j + 1, (i + 1) * (cols + 1) + j
            triangles += [(a, b, c), (a, c, d)]
    save_gltf(path, positions, normals, [tiled, whole], triangles)


def plane(path):
    obj = Obj("plane: 40 x 40 floor at y = 0 facing up, coordinates repeating eight times")
    grid_surface(obj, 16, 16, lambda u, v: (u * 40 - 20, 0.0, 20 - v * 40),
                 lambda u, v: (0.0, 1.0, 0.0), (8.0, 8.0))
    obj.save(path)


def quad(path):
    obj = Obj("quad: 2 x 2 square in the xy plane facing +z, image upright")
    ps = [obj.pos(x, y, 0) for x, y in ((-1, -1), (1, -1), (1, 1), (-1, 1))]
    ts = [obj.tex(u, v) for u, v in ((0, 0), (1, 0), (1, 1), (0, 1))]
    n = obj.nrm(0, 0, 1)
    obj.face([(p, t, n) for p, t in zip(ps, ts)])
    obj.save(path)


def overlay(path):
    obj = Obj("overlay: the unit square for orthographic passes (y grows downward there)")
    corners = ((0, 0), (0, 1), (1, 1), (1, 0))
    ps = [obj.pos(x, y, 0) for x, y in corners]
    ts = [obj.tex(x, 1 - y) for x, y in corners]
    obj.face(list(zip(ps, ts)))
    obj.save(path)


def screen(path):
    obj = Obj("screen: a unit square centred on the origin for orthographic passes, showing a "
              "render texture upright")
    corners = ((-0.5, -0.5), (-0.5, 0.5), (0.5, 0.5), (0.5, -0.5))
    ps = [obj.pos(x, y, 0) for x, y in corners]
    ts = [obj.tex(x + 0.5, y + 0.5) for x, y in corners]
    obj.face(list(zip(ps, ts)))
    obj.save(path)


def cube(path):
    obj = Obj("cube: edge 1, flat faces with their own normals and coordinates")
    faces = [((1, 0, 0), (0, 0, -1), (0, 1, 0)), ((-1, 0, 0), (0, 0, 1), (0, 1, 0)),
             ((0, 1, 0), (1, 0, 0), (0, 0, -1)), ((0, -1, 0), (1, 0, 0), (0, 0, 1)),
             ((0, 0, 1), (1, 0, 0), (0, 1, 0)), ((0, 0, -1), (-1, 0, 0), (0, 1, 0))]
    uv = [obj.tex(u, v) for u, v in ((0, 0), (1, 0), (1, 1), (0, 1))]
    for n, right, up in faces:
        ni = obj.nrm(*n)
        corners = []
        for k, (a, b) in enumerate(((-1, -1), (1, -1), (1, 1), (-1, 1))):
            p = [0.5 * (n[i] + a * right[i] + b * up[i]) for i in range(3)]
            corners.append((obj.pos(*p), uv[k], ni))
        obj.face(corners)
    obj.save(path)


def rock(path):
    obj = Obj("rock: a bumpy subdivided icosahedron; no normals, qxpack computes them")
    t = (1 + math.sqrt(5)) / 2
    verts = [(-1, t, 0), (1, t, 0), (-1, -t, 0), (1, -t, 0), (0, -1, t), (0, 1, t),
             (0, -1, -t), (0, 1, -t), (t, 0, -1), (t, 0, 1), (-t, 0, -1), (-t, 0, 1)]
    tris = [(0, 11, 5), (0, 5, 1), (0, 1, 7), (0, 7, 10), (0, 10, 11), (1, 5, 9), (5, 11, 4),
            (11, 10, 2), (10, 7, 6), (7, 1, 8), (3, 9, 4), (3, 4, 2), (3, 2, 6), (3, 6, 8),
            (3, 8, 9), (4, 9, 5), (2, 4, 11), (6, 2, 10), (8, 6, 7), (9, 8, 1)]
    verts = [tuple(c / math.sqrt(1 + t * t) for c in v) for v in verts]
    for _ in range(3):
        middle = {}
        new_tris = []

        def mid(a, b):
            key = (min(a, b), max(a, b))
            if key not in middle:
                p = [(verts[a][i] + verts[b][i]) / 2 for i in range(3)]
                length = math.sqrt(sum(c * c for c in p))
                verts.append(tuple(c / length for c in p))
                middle[key] = len(verts) - 1
            return middle[key]

        for a, b, c in tris:
            ab, bc, ca = mid(a, b), mid(b, c), mid(c, a)
            new_tris += [(a, ab, ca), (b, bc, ab), (c, ca, bc), (ab, bc, ca)]
        tris = new_tris
    for x, y, z in verts:
        bump = 1.0 + 0.08 * math.sin(5 * x + 1) * math.sin(4 * y + 2) * math.sin(6 * z)
        obj.pos(x * bump, y * bump, z * bump)
        obj.tex(0.5 + math.atan2(z, x) / (2 * math.pi), 0.5 + math.asin(max(-1, min(1, y))) / math.pi)
    for a, b, c in tris:
        obj.face([(a + 1, a + 1), (b + 1, b + 1), (c + 1, c + 1)])
    obj.save(path)


def ring(path):
    obj = Obj("ring: a flat band between radii 0.6 and 1.5 facing +z, coordinates around it")
    grid_surface(obj, 2, 48,
                 lambda u, v: ((0.6 + 0.9 * v) * math.cos(u * 2 * math.pi),
                               -(0.6 + 0.9 * v) * math.sin(u * 2 * math.pi), 0.0),
                 lambda u, v: (0.0, 0.0, 1.0), (6.0, 1.0))
    obj.save(path)


def gem(path):
    obj = Obj("gem: a five-pointed star prism; its caps are ten-cornered polygons")
    outline = []
    for k in range(10):
        a = math.pi / 2 + k * math.pi / 5
        r = 1.0 if k % 2 == 0 else 0.45
        outline.append((r * math.cos(a), r * math.sin(a)))
    depth = 0.25
    for side, z in ((1, depth), (-1, -depth)):
        n = obj.nrm(0, 0, side)
        corners = []
        for x, y in outline:
            corners.append((obj.pos(x, y, z), obj.tex(0.5 + x / 2, 0.5 + y / 2), n))
        obj.face(corners if side > 0 else corners[::-1])
    for k in range(10):
        (x0, y0), (x1, y1) = outline[k], outline[(k + 1) % 10]
        n = obj.nrm(y1 - y0, x0 - x1, 0)
        p = [obj.pos(x0, y0, depth), obj.pos(x0, y0, -depth), obj.pos(x1, y1, -depth),
             obj.pos(x1, y1, depth)]
        t = [obj.tex(0, 0), obj.tex(0, 1), obj.tex(1, 1), obj.tex(1, 0)]
        obj.face([(p[i], t[i], n) for i in range(4)])
    obj.save(path)


def helix(path):
    obj = Obj("helix: a thin ribbon whose 64 corners serve as placement points")
    prev = None
    for k in range(32):
        a = k * 0.55
        y = -2.0 + k * 0.13
        x, z = 2.2 * math.cos(a), 2.2 * math.sin(a)
        pair = (obj.pos(x, y, z), obj.pos(x, y + 0.05, z))
        if prev:
            obj.face([(prev[0],), (pair[0],), (pair[1],), (prev[1],)])
        prev = pair
    obj.save(path)


MESHES = {"torus": torus, "tube": tube, "plane": plane, "quad": quad, "overlay": overlay,
          "screen": screen, "cube": cube, "rock": rock, "ring": ring, "gem": gem, "helix": helix}


def main():
    outdir = sys.argv[1] if len(sys.argv) > 1 else "."
    os.makedirs(outdir, exist_ok=True)
    for name, make in MESHES.items():
        make(os.path.join(outdir, name + (".gltf" if name == "tube" else ".obj")))


if __name__ == "__main__":
    main()
