#!/usr/bin/env python3
"""Writes the seed inputs of fuzz_description into fuzz/corpus (run from any directory)."""
import os
import struct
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


def main():
    os.makedirs(OUT, exist_ok=True)
    full = description(SECTIONS).encode()
    seeds = {
        "parts-empty": b"\x01" + description([""] * 13).encode(),
        "parts-full": b"\x01" + full + SEP + mesh(3, 1, [0, 1, 2]) + SEP + mesh(4, 3, [0, 1, 2, 3, 2, 1]) + SEP + PPM,
        "package-full": b"\x00" + package([("loading.xmlz", compressed(description([""] * 13).encode())),
                                            ("demo.xmlz", compressed(full)), ("m1", compressed(mesh(3, 2, [2, 1, 0]))),
                                            ("i1", PPM)]),
    }
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
