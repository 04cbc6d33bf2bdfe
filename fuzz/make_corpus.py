#!/usr/bin/env python3
"""Writes the seed inputs of every fuzz target into fuzz/corpus/<target>/ (run from any
directory). Everything is made here from numbers, except the Ogg Vorbis seed, which oggenc
encodes from a tone written here (skipped with a note when oggenc is missing)."""
import base64
import math
import os
import shutil
import struct
import subprocess
import tempfile
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus")


def p(kind, value):
    return '<p type="%s" value="%s"/>' % (kind, value)


def item(kind, obj, material, manipulators=""):
    return ('<item type="%d" object="%d" material="%d">' % (kind, obj, material) + p("float", "0") * 8 +
            p("dynamic", "1") + '<vis value="1"/><off value="5"/>' + manipulators + "</item>")


def entry(scene, space, length, kind=0, extra=""):
    return ('<e id="%d" space_before="%d" length="%d" offset="0" type="%d"%s>' % (scene, space, length, kind, extra) +
            p("float", "0") * 5 + p("dynamic", "1") + p("float", "60") +
            '<fog type="1">' + p("float", "0.1") * 3 + '<c value="1"/></fog></e>')


SECTIONS = [
    '<l type="1"><v>1</v><v>2</v></l><l type="3"><v>4</v></l>',
    '<n type="101" name="add" layer_id="0"><src>0</src><input>0</input><output>2</output><v>1</v><v>1</v></n>'
    '<n type="255" name="out"><src>1</src></n>',
    '<m filename="m1"/><m filename="m2"/><m filename="none"/>',
    '<c type="0" loop_type="2" loop_begin="10" loop_end="90"><s type="4" length="100"><x>0</x><y>0</y><x>50</x><y>1</y></s></c>',
    '<light><a>' + p("dynamic", "1") + p("f", "1") * 2 + '</a><d>' + p("f", "1") * 3 + '</d><q>' + p("f", "0") * 3 + '</q></light>',
    '<g name="amoba" type="2" resolution="64x64" bpp="8"><p>1</p><x/></g>',
    '<i filename="i1"/>',
    '<cube xp="i1" xn="i1" yp="i1" yn="i1" zp="i1" zn="i1"/><cube xp="" xn="" yp="" yn="" zp="" zn=""/>',
    '<r type="0" id="2"/><r type="1" id="1"/><r type="2" id="1"/><r type="3" id="1"/>',
    '<mat type="5">' + p("static", "1") * 3 + p("curve", "1") + '<texture value="1"/><other/><light value="1"/></mat>',
    '<model type="0"><p>1</p></model><model type="2"><p>1</p><p>0</p></model>',
    '<scene>' + item(0, 1, 1) + item(1, 2, 1, '<m type="3"><manipulator type="1" model="1.5"/>' + p("dynamic", "1") + '</m>') + '</scene>',
    '<track>' + entry(1, 0, 100) + entry(1, 20, 80, 4, ' rtex="1"') + '</track><track/>',
]


def description(sections):
    text = '<?xml version="1.0" ?>\n'
    for s, inner in enumerate(sections):
        text += "<s%d>%s</s%d>\n" % (s, inner, s)
    return text + '<music file="song.xm"/>\n'


def mesh(vertices, sets, indices):
    out = struct.pack("<IB", vertices, sets)
    out += b"".join(struct.pack("<f", float(i)) for i in range((6 + 2 * sets) * vertices))
    return out + b"".join(struct.pack("<I", i) for i in indices)


def compressed(data):
    return struct.pack("<I", len(data)) + zlib.compress(data, 9)


def package(entries):
    base = 3 + 40 * len(entries) + 32
    table, data = b"", b""
    for name, content in entries:
        start = base + len(data)
        table += name.encode().ljust(32, b"\0") + struct.pack(">II", start, start + len(content) - 1)
        data += content
    return b"DP\x01" + table + b"\0" * 32 + data


PPM = b"P6\n2 2\n255\n" + bytes(range(12))
SEP = b"\n@@\n"


def description_seeds():
    full = description(SECTIONS).encode()
    return {
        "parts-empty": b"\x01" + description([""] * 13).encode(),
        "parts-full": b"\x01" + full + SEP + mesh(3, 1, [0, 1, 2]) + SEP + mesh(4, 3, [0, 1, 2, 3, 2, 1]) + SEP + PPM,
        "package-full": b"\x00" + package([("loading.xmlz", compressed(description([""] * 13).encode())),
                                            ("demo.xmlz", compressed(full)), ("m1", compressed(mesh(3, 2, [2, 1, 0]))),
                                            ("i1", PPM)]),
    }


# ------------------------------------------------------------------------------------------
# Packages and compressed entries
# ------------------------------------------------------------------------------------------

def package_seeds():
    two = package([("ten", b"0123456789"), ("five", b"abcde")])
    empty_entry = b"DP\x01" + b"e".ljust(32, b"\0") + struct.pack(">II", 75, 74) + b"\0" * 32
    return {
        "two-entries": two,
        "no-entries": b"DP\x01" + b"\0" * 32,
        "same-names": package([("a", b"first"), ("a", b"second"), ("ab", b"third")]),
        "empty-entry": empty_entry,
        "cut-table": two[:60],
        "outside": b"DP\x01" + b"far".ljust(32, b"\0") + struct.pack(">II", 1000, 2000) + b"\0" * 32,
        "description": description_seeds()["package-full"][1:],
    }


def compressed_seeds():
    text = description([""] * 13).encode()
    stored = struct.pack("<I", len(text)) + zlib.compress(text, 0)
    return {
        "text": compressed(text),
        "stored": stored,
        "empty": compressed(b""),
        "mesh": compressed(mesh(4, 2, [0, 1, 2, 2, 3, 0])),
        "runs": compressed(b"ab" * 3000),
    }


# ------------------------------------------------------------------------------------------
# Mesh files and model files
# ------------------------------------------------------------------------------------------

def mesh_seeds():
    return {
        "triangle": mesh(3, 1, [0, 1, 2]),
        "quad-3-sets": mesh(4, 3, [0, 1, 2, 2, 3, 0]),
        "cube-4-sets": mesh(8, 4, [0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4, 0, 4, 7, 7, 3, 0]),
        "no-vertices": mesh(0, 1, []),
    }


OBJ_SEEDS = {
    "triangle.obj": "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n",
    "quad-uv-normals.obj": "# a quad\no quad\nv -1 -1 0\nv 1 -1 0\nv 1 1 0\nv -1 1 0\n"
                           "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\nvn 0 0 1\n"
                           "g front\ns 1\nusemtl none\nf 1/1/1 2/2/1 3/3/1 4/4/1\n",
    "negative.obj": "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0.5 0.5 0\nf -3/-1 -2/-1 -1/-1\r\nf 1//1 2 3\n",
    "pyramid.obj": "mtllib none.mtl\nv 0 1 0\nv -1 0 -1\nv 1 0 -1\nv 1 0 1\nv -1 0 1\n"
                   "f 1 2 3\nf 1 3 4\nf 1 4 5\nf 1 5 2\nf 2 5 4 3\n",
}


# The mesh import target reads its first byte as the file's kind (0 .obj, 1 .ply, 2 .stl,
# 3 .gltf, 4 .glb, 5 .dae) and the rest as the file.
def model_seeds():
    seeds = {name: b"\x00" + text.encode() for name, text in OBJ_SEEDS.items()}
    seeds["triangle.ply"] = b"\x01" + (
        "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
        "property float u\nproperty float v\nelement face 1\nproperty list uchar int vertex_indices\n"
        "end_header\n0 0 0 0 0\n1 0 0 1 0\n0 1 0 0 1\n3 0 1 2\n").encode()
    seeds["triangle.stl"] = b"\x02" + (
        "solid t\nfacet normal 0 0 1\nouter loop\nvertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\n"
        "endloop\nendfacet\nendsolid t\n").encode()
    positions = struct.pack("<9f", 0, 0, 0, 1, 0, 0, 0, 1, 0)
    uri = "data:application/octet-stream;base64," + base64.b64encode(positions).decode()
    seeds["triangle.gltf"] = b"\x03" + (
        '{"asset":{"version":"2.0"},"scene":0,"scenes":[{"nodes":[0]}],'
        '"nodes":[{"mesh":0,"translation":[1,0,0]}],'
        '"meshes":[{"primitives":[{"attributes":{"POSITION":0}}]}],'
        '"accessors":[{"bufferView":0,"componentType":5126,"count":3,"type":"VEC3",'
        '"min":[0,0,0],"max":[1,1,0]}],'
        '"bufferViews":[{"buffer":0,"byteLength":36}],'
        '"buffers":[{"byteLength":36,"uri":"' + uri + '"}]}').encode()
    seeds["triangle.dae"] = b"\x05" + (
        '<?xml version="1.0"?>\n<COLLADA xmlns="http://www.collada.org/2005/11/COLLADASchema" version="1.4.1">'
        '<library_geometries><geometry id="g"><mesh>'
        '<source id="p"><float_array id="pa" count="9">0 0 0 1 0 0 0 1 0</float_array>'
        '<technique_common><accessor source="#pa" count="3" stride="3"><param name="X" type="float"/>'
        '<param name="Y" type="float"/><param name="Z" type="float"/></accessor></technique_common></source>'
        '<vertices id="v"><input semantic="POSITION" source="#p"/></vertices>'
        '<triangles count="1"><input semantic="VERTEX" source="#v" offset="0"/><p>0 1 2</p></triangles>'
        '</mesh></geometry></library_geometries>'
        '<library_visual_scenes><visual_scene id="s"><node id="n"><instance_geometry url="#g"/></node>'
        '</visual_scene></library_visual_scenes><scene><instance_visual_scene url="#s"/></scene>'
        '</COLLADA>\n').encode()
    return seeds


# ------------------------------------------------------------------------------------------
# Descriptions as authors write them (qxpack xmlz)
# ------------------------------------------------------------------------------------------

XMLZ_SEEDS = {
    "comments.xml": description(SECTIONS).replace("<s3>", "<!-- curves -->\n<s3><!-- the first -->"),
    "constructs.xml": '<?xml version="1.0"?>\n<!DOCTYPE d [ <!ENTITY e "<!-- not a comment -->"> ]>\n'
                      '<s0 a="<!-- kept -->" b=\'>\'><![CDATA[ <!-- kept --> ]]><?pi <!-- kept ?><!---->'
                      '<!-- gone\n over lines --></s0>\n',
    "unterminated.xml": "<s0>\n<!-- open\n",
}


# ------------------------------------------------------------------------------------------
# Images, written byte by byte in the formats stb_image reads
# ------------------------------------------------------------------------------------------

def png(width, height, color_type, depth, rows, extra=b"", interlace=0):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", width, height, depth, color_type, 0, 0, interlace)
    raw = b"".join(b"\0" + row for row in rows)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + extra + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b"")


def bmp(width, height, bits, pixels, palette=b""):
    row = (width * bits // 8 + 3) & ~3
    data = b"".join(pixels[y].ljust(row, b"\0") for y in range(height))
    offset = 14 + 40 + len(palette)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, len(data), 2835, 2835, len(palette) // 4, 0)
    return b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset) + info + palette + data


def tga(width, height, pixels, rle=False):
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 10 if rle else 2, 0, 0, 0, 0, 0, width, height, 24, 0x20)
    if rle:
        body = bytes([0x80 | (width * height - 1)]) + pixels[:3]
    else:
        body = pixels
    return header + body


def jpeg(components, sampling, blocks_per_mcu, mcus, progressive=False):
    """A JPEG whose every block is flat grey: one-symbol Huffman tables, all coefficients 0."""
    def segment(marker, data):
        return b"\xff" + bytes([marker]) + struct.pack(">H", len(data) + 2) + data
    out = b"\xff\xd8" + segment(0xDB, b"\x00" + bytes([1] * 64))
    width = height = 8 * max(sampling)
    frame = struct.pack(">BHHB", 8, height, width, components)
    for c in range(components):
        frame += bytes([c + 1, (sampling[c] << 4) | sampling[c], 0])
    out += segment(0xC2 if progressive else 0xC0, frame)
    one_symbol = bytes([1] + [0] * 15) + b"\x00"      # a single code of length 1 for symbol 0
    out += segment(0xC4, b"\x00" + one_symbol) + segment(0xC4, b"\x10" + one_symbol)
    bits = blocks_per_mcu * mcus * (1 if progressive else 2)
    scan = bytes([0]) * (bits // 8) + (bytes([(1 << (8 - bits % 8)) - 1]) if bits % 8 else b"")
    if not progressive:
        header = bytes([components]) + b"".join(bytes([c + 1, 0x00]) for c in range(components)) + b"\x00\x3f\x00"
        out += segment(0xDA, header) + scan
    else:
        header = bytes([components]) + b"".join(bytes([c + 1, 0x00]) for c in range(components)) + b"\x00\x00\x00"
        out += segment(0xDA, header) + scan
        out += segment(0xDA, b"\x01\x01\x00\x01\x3f\x00") + b"\x7f"   # luminance AC: one end-of-band run
    return out + b"\xff\xd9"


GIF_1X1 = bytes.fromhex("474946383961010001008000 00ffffff000000 21f90401000000 00 2c00000000010001000002024401003b".replace(" ", ""))


def image_seeds():
    rgb_rows = [bytes([10, 20, 30, 40, 50, 60]), bytes([70, 80, 90, 100, 110, 120])]
    hdr = b"#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y 2 +X 2\n" + bytes([128, 64, 32, 129] * 4)
    return {
        "rgb.png": png(2, 2, 2, 8, rgb_rows),
        "gray.png": png(3, 1, 0, 8, [bytes([0, 128, 255])]),
        "gray-alpha.png": png(1, 2, 4, 8, [bytes([50, 255]), bytes([200, 0])]),
        "rgba-16.png": png(1, 1, 6, 16, [bytes(range(8))]),
        "palette.png": png(2, 1, 3, 8, [bytes([0, 1])],
                           extra=struct.pack(">I", 6) + b"PLTE" + bytes([255, 0, 0, 0, 0, 255]) +
                           struct.pack(">I", zlib.crc32(b"PLTE" + bytes([255, 0, 0, 0, 0, 255])) & 0xFFFFFFFF)),
        "interlaced.png": png(1, 1, 2, 8, [bytes([1, 2, 3])], interlace=1),
        "rgb.bmp": bmp(2, 2, 24, [bytes(range(6)), bytes(range(6, 12))]),
        "palette.bmp": bmp(2, 2, 8, [bytes([0, 1]), bytes([1, 0])], palette=bytes([0, 0, 255, 0, 255, 0, 0, 0])),
        "rgba.bmp": bmp(1, 1, 32, [bytes([1, 2, 3, 4])]),
        "rgb.tga": tga(2, 1, bytes(range(6))),
        "rle.tga": tga(2, 2, bytes([9, 8, 7]), rle=True),
        "gray.jpg": jpeg(1, [1], 1, 1),
        "color-420.jpg": jpeg(3, [2, 1, 1], 6, 1),
        "progressive.jpg": jpeg(1, [1], 1, 1, progressive=True),
        "pixel.gif": GIF_1X1,
        "rgbe.hdr": hdr,
        "rgb.ppm": PPM,
        "gray.pgm": b"P5\n2 1\n255\n\x00\xff",
    }


# ------------------------------------------------------------------------------------------
# Music: tracker modules written here, Ogg Vorbis through oggenc
# ------------------------------------------------------------------------------------------

def square(n, period=16):
    return bytes((64 if (i // (period // 2)) % 2 == 0 else 192) for i in range(n))


def mod_module():
    m = bytearray(1084 + 1024 + 64)
    m[0:7] = b"qx seed"
    m[20:26] = b"square"
    struct.pack_into(">HBBHH", m, 20 + 22, 32, 0, 64, 0, 32)
    m[950], m[951] = 1, 127
    m[1080:1084] = b"M.K."
    m[1084:1088] = bytes([0x11, 0xAC, 0x10, 0x00])   # sample 1, period 428
    m[1084 + 1024:] = square(64)
    return bytes(m)


def xm_module():
    header = b"Extended Module: " + b"qx seed".ljust(20, b" ") + b"\x1a" + b"qx".ljust(20, b" ") + struct.pack("<H", 0x104)
    orders = bytes([0]) + bytes(255)
    header += struct.pack("<IHHHHHHHH", 276, 1, 0, 2, 1, 1, 1, 6, 125) + orders
    rows = b"\x98\x31\x01\x83\x00\x00\x00" + b"\x80\x80" * 3 + b"\x97\x61\x00\x80"   # a note, key off
    pattern = struct.pack("<IBHH", 9, 0, 4, len(rows)) + rows
    sample = bytes([0] + [16] * 15 + [256 - 16] * 16)                                # deltas of a square wave
    instrument = b"square".ljust(22, b"\0") + b"\0" + struct.pack("<HI", 1, 40) + bytes(96)
    envelope = struct.pack("<" + "H" * 24, 0, 64, 10, 32, *([0] * 20))
    instrument += envelope + bytes(48) + bytes([2, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0]) + struct.pack("<H", 256) + bytes(22)
    instrument = struct.pack("<I", 4 + len(instrument)) + instrument
    sample_header = struct.pack("<IIIBbBBbB", len(sample), 0, len(sample), 64, 0, 1, 128, 0, 0) + b"sq".ljust(22, b"\0")
    return header + pattern + instrument + sample_header + sample


def s3m_module():
    header = bytearray(96)
    header[0:7] = b"qx seed"
    header[28] = 0x1A
    header[29] = 16
    struct.pack_into("<HHHHHH", header, 32, 2, 1, 1, 0, 0x1320, 2)
    header[44:48] = b"SCRM"
    header[48:54] = bytes([64, 6, 125, 0xB0, 0, 0xFC])
    header[64:96] = bytes([0, 8] + [255] * 30)
    orders = bytes([0, 255])
    # Parapointers (16-byte paragraphs): instrument at 112, pattern at 192, sample data at 288.
    body = bytes(header) + orders + struct.pack("<HH", 7, 12)
    body = body.ljust(112, b"\0")
    instrument = bytearray(80)
    instrument[0] = 1
    instrument[13:16] = bytes([18, 0, 0])                         # sample data at paragraph 18
    struct.pack_into("<IIIBBBB", instrument, 16, 32, 0, 32, 64, 0, 0, 1)
    struct.pack_into("<I", instrument, 32, 8363)
    instrument[48:54] = b"square"
    instrument[76:80] = b"SCRS"
    body += bytes(instrument)
    rows = bytes([0x20 | 0, 0x40, 1]) + b"\0" + b"\0" * 63             # C-4, instrument 1, then 63 empty rows
    pattern = struct.pack("<H", len(rows) + 2) + rows
    body = (body + pattern).ljust(288, b"\0")
    return body + square(32)


def ogg_vorbis():
    if not shutil.which("oggenc"):
        print("make_corpus.py: oggenc not found, the Ogg Vorbis seed is left as it is")
        return None
    frames = 4410
    data = b"".join(struct.pack("<hh", int(6000 * math.sin(2 * math.pi * 440 * i / 44100)),
                                int(6000 * math.sin(2 * math.pi * 660 * i / 44100))) for i in range(frames))
    wav = (b"RIFF" + struct.pack("<I", 36 + len(data)) + b"WAVEfmt " + struct.pack("<IHHIIHH", 16, 1, 2, 44100, 176400, 4, 16) +
           b"data" + struct.pack("<I", len(data)) + data)
    with tempfile.TemporaryDirectory() as tmp:
        with open(os.path.join(tmp, "tone.wav"), "wb") as f:
            f.write(wav)
        out = os.path.join(tmp, "tone.ogg")
        subprocess.run(["oggenc", "-Q", "-q", "-1", "--serial", "1", "-o", out, os.path.join(tmp, "tone.wav")], check=True)
        with open(out, "rb") as f:
            return f.read()


def music_seeds():
    seeds = {"square.mod": mod_module(), "square.xm": xm_module(), "square.s3m": s3m_module()}
    ogg = ogg_vorbis()
    if ogg is not None:
        seeds["tone.ogg"] = ogg
    return seeds


def write(target, seeds):
    directory = os.path.join(OUT, target)
    os.makedirs(directory, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(directory, name), "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode())


def main():
    write("fuzz_package", package_seeds())
    write("fuzz_compressed", compressed_seeds())
    write("fuzz_description", description_seeds())
    write("fuzz_mesh", mesh_seeds())
    write("fuzz_image", image_seeds())
    write("fuzz_music", music_seeds())
    write("fuzz_mesh_import", model_seeds())
    write("fuzz_xmlz", XMLZ_SEEDS)


if __name__ == "__main__":
    main()
