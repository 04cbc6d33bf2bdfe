#!/usr/bin/env python3
"""Writes the sample demo's music: an original FastTracker 2 module (XM), every instrument
synthesized here as an 8- or 16-bit sample, every note written by the patterns below.

    make_music.py OUT.xm

Tempo math (the pictures follow it):
  * The module plays at 150 BPM with 6 ticks per row. An XM tick lasts 2.5 / BPM seconds,
    so a tick is 1/60 s and a row is 6/60 = 0.1 s: ten demo time units (hundredths).
  * A beat is 4 rows = 40 units; a bar is 16 rows = 160 units; a pattern is 64 rows = 640
    units = 6.4 s.
  * The order list has 14 positions: 14 x 640 = 8960 units = 89.6 s. Position p starts at
    p x 640, and every scene change of the demo lies on one of those times.
"""
import math
import random
import struct
import sys

BPM = 150
SPEED = 6
ROWS = 64
CHANNELS = 10
RATE = 33452          # C-4 plays a sample at this rate when its relative note is +24
BASE_PERIOD = 128     # samples per cycle of the pitched waves: 33452 / 128 = 261.3 Hz (C-4)
FINETUNE = 2          # lifts 261.3 Hz to middle C (1/128 semitone steps)

KICK, SNARE, HAT, OPEN_HAT, BASS, LEAD, PAD, PLUCK, CRASH = range(1, 10)
CH_KICK, CH_SNARE, CH_HAT, CH_BASS, CH_LEAD, CH_PAD1, CH_PAD2, CH_PAD3, CH_ARP, CH_CRASH = range(10)
KEY_OFF = 97

# ------------------------------------------------------------------------------------------
# Instruments
# ------------------------------------------------------------------------------------------


class Instrument:
    def __init__(self, name, samples, bits, loop=None, rel=24, fine=0, volume=64,
                 envelope=None, sustain=None, fadeout=0, vibrato=(0, 0, 0, 0)):
        self.name = name
        self.samples = samples     # list of floats in -1..1
        self.bits = bits           # 8 or 16
        self.loop = loop           # (start, length) in samples, or None
        self.rel = rel
        self.fine = fine
        self.volume = volume
        self.envelope = envelope   # list of (tick, 0..64) or None
        self.sustain = sustain     # index of the sustain point, or None
        self.fadeout = fadeout
        self.vibrato = vibrato     # type, sweep, depth, rate


def noise_source(seed):
    rng = random.Random(seed)
    return lambda: rng.uniform(-1.0, 1.0)


def kick():
    out, phase = [], 0.0
    for i in range(int(RATE * 0.35)):
        t = i / RATE
        freq = 45 + 110 * math.exp(-t * 28)
        phase += 2 * math.pi * freq / RATE
        click = math.exp(-t * 400) * 0.4
        out.append(math.sin(phase) * math.exp(-t * 9) + click)
    return out


def snare():
    noise, out, low = noise_source(7), [], 0.0
    for i in range(int(RATE * 0.22)):
        t = i / RATE
        n = noise()
        low += 0.35 * (n - low)
        body = math.sin(2 * math.pi * 185 * t) * math.exp(-t * 30)
        out.append(0.75 * low * math.exp(-t * 16) + 0.5 * body)
    return out


def hat(decay, length, seed):
    noise, out, prev = noise_source(seed), [], 0.0
    for i in range(int(RATE * length)):
        t = i / RATE
        n = noise()
        out.append((n - prev) * 0.5 * math.exp(-t * decay))
        prev = n
    return out


def crash():
    rate = RATE // 2
    noise, out, prev, low = noise_source(99), [], 0.0, 0.0
    for i in range(int(rate * 1.6)):
        t = i / rate
        n = noise()
        low += 0.6 * ((n - prev) - low)
        prev = n
        out.append(0.8 * low * math.exp(-t * 2.2) * min(1.0, t * 300))
    return out


def cycle(harmonics, cycles=1, detune=()):
    """A looped wave of BASE_PERIOD * cycles samples from (harmonic, amplitude) pairs;
    detune adds copies at cycles +/- k periods, so the loop still closes."""
    length = BASE_PERIOD * cycles
    voices = [(cycles, 1.0)] + [(cycles + d, 0.6) for d in detune]
    out = []
    for i in range(length):
        x = 2 * math.pi * i / length
        v = 0.0
        for count, gain in voices:
            for h, a in harmonics:
                v += gain * a * math.sin(h * count * x)
        out.append(v)
    peak = max(abs(v) for v in out) or 1.0
    return [v / peak * 0.9 for v in out]


def saw(n):
    return [(k, 1.0 / k) for k in range(1, n + 1)]


def square(n):
    return [(k, 1.0 / k) for k in range(1, n + 1, 2)]


def instruments():
    pluck_wave = cycle([(1, 1.0), (3, -1 / 9), (5, 1 / 25), (7, -1 / 49)])
    return [
        Instrument("kick", kick(), 16),
        Instrument("snare", snare(), 8, volume=48),
        Instrument("closed hat", hat(70, 0.08, 3), 8, volume=40),
        Instrument("open hat", hat(9, 0.4, 5), 8, volume=36),
        Instrument("bass", cycle(saw(10)), 16, loop=(0, BASE_PERIOD), fine=FINETUNE, volume=52,
                   envelope=[(0, 64), (4, 50), (20, 34), (40, 30)], sustain=3, fadeout=2048),
        Instrument("lead", cycle(square(9)), 16, loop=(0, BASE_PERIOD), fine=FINETUNE,
                   volume=40, envelope=[(0, 64), (8, 48), (30, 42)], sustain=2, fadeout=1024,
                   vibrato=(0, 40, 6, 12)),
        Instrument("pad", cycle(saw(6), cycles=64, detune=(1, -1)), 16,
                   loop=(0, BASE_PERIOD * 64), fine=FINETUNE, volume=30,
                   envelope=[(0, 0), (30, 50), (70, 44)], sustain=2, fadeout=300),
        Instrument("pluck", pluck_wave, 8, loop=(0, BASE_PERIOD), fine=FINETUNE, volume=40,
                   envelope=[(0, 64), (6, 30), (18, 8), (40, 0)]),
        Instrument("crash", crash(), 8, rel=12, volume=44),
    ]


def encode_sample(ins):
    """Delta-encoded sample bytes as XM stores them."""
    data, prev = bytearray(), 0
    if ins.bits == 16:
        for v in ins.samples:
            s = max(-32767, min(32767, int(round(v * 32767))))
            data += struct.pack("<h", ((s - prev + 32768) % 65536) - 32768)
            prev = s
    else:
        for v in ins.samples:
            s = max(-127, min(127, int(round(v * 127))))
            data += struct.pack("<b", ((s - prev + 128) % 256) - 128)
            prev = s
    return bytes(data)


def instrument_bytes(ins):
    width = 2 if ins.bits == 16 else 1
    env = ins.envelope or []
    points = b"".join(struct.pack("<HH", x, y) for x, y in env).ljust(48, b"\0")
    vol_type = (1 if env else 0) | (2 if ins.sustain is not None else 0)
    header = struct.pack("<I22sBH", 263, ins.name.encode(), 0, 1)
    header += struct.pack("<I", 40) + bytes(96) + points + bytes(48)
    header += struct.pack("<BBBBBBBBBB", len(env), 0, ins.sustain or 0, 0, 0, 0, 0, 0,
                          vol_type, 0)
    header += struct.pack("<BBBBHH", *ins.vibrato, ins.fadeout, 0)
    header = header.ljust(263, b"\0")
    data = encode_sample(ins)
    loop_start, loop_length = ins.loop or (0, 0)
    sample_type = (1 if ins.loop else 0) | (16 if ins.bits == 16 else 0)
    sample = struct.pack("<IIIBbBBbB22s", len(data), loop_start * width, loop_length * width,
                         ins.volume, ins.fine, sample_type, 128, ins.rel, 0,
                         ins.name.encode())
    return header + sample + data

# ------------------------------------------------------------------------------------------
# Notes and patterns
# ------------------------------------------------------------------------------------------

NAMES = {"C": 0, "C#": 1, "D": 2, "D#": 3, "E": 4, "F": 5, "F#": 6, "G": 7, "G#": 8, "A": 9,
         "A#": 10, "B": 11}


def note(name):
    """"A-3" or "C#5" -> XM note number (C-0 = 1)."""
    pitch, octave = name[:-1].rstrip("-"), int(name[-1])
    return octave * 12 + NAMES[pitch] + 1


# A minor: one chord per bar (16 rows): Am, F, C, G.
CHORDS = [("A-2", ["A-3", "C-4", "E-4"]), ("F-2", ["F-3", "A-3", "C-4"]),
          ("C-3", ["G-3", "C-4", "E-4"]), ("G-2", ["G-3", "B-3", "D-4"])]

MELODY_A = [(0, "A-4"), (4, "C-5"), (8, "E-5"), (12, "D-5"), (14, "C-5"),
            (16, "A-4"), (20, "C-5"), (24, "F-5"), (28, "E-5"),
            (32, "G-4"), (36, "C-5"), (40, "E-5"), (44, "G-5"), (46, "E-5"),
            (48, "D-5"), (52, "B-4"), (56, "G-4"), (60, "B-4")]
MELODY_B = [(0, "E-5"), (3, "E-5"), (6, "D-5"), (8, "C-5"), (10, "B-4"), (12, "A-4"),
            (16, "C-5"), (19, "A-4"), (22, "F-4"), (24, "A-4"), (28, "C-5"),
            (32, "E-5"), (36, "G-5"), (40, "E-5"), (42, "C-5"), (44, "D-5"),
            (48, "B-4"), (50, "D-5"), (52, "G-5"), (56, "F-5"), (58, "D-5"), (60, "B-4")]


class Pattern:
    def __init__(self):
        self.cells = [[(0, 0, 0, 0, 0)] * CHANNELS for _ in range(ROWS)]

    def put(self, row, channel, pitch, instrument, volume=None, effect=0, param=0):
        vol = 0x10 + max(0, min(64, volume)) if volume is not None else 0
        self.cells[row][channel] = (pitch, instrument, vol, effect, param)

    def bytes(self):
        data = bytearray()
        for row in self.cells:
            for cell in row:
                flags = 0x80
                for bit, value in enumerate(cell):
                    if value:
                        flags |= 1 << bit
                data.append(flags)
                data += bytes(v for v in cell if v)
        return struct.pack("<IBHH", 9, 0, ROWS, len(data)) + bytes(data)


def pads(p, volume):
    for bar, (_, chord) in enumerate(CHORDS):
        for voice, pitch in enumerate(chord):
            p.put(bar * 16, CH_PAD1 + voice, note(pitch), PAD, volume)


def arp(p, volume, every=1):
    for bar, (_, chord) in enumerate(CHORDS):
        tones = [note(c) + 12 for c in chord] + [note(chord[0]) + 24]
        for step in range(0, 16, every):
            p.put(bar * 16 + step, CH_ARP, tones[(step // every) % 4], PLUCK,
                  volume - (step % 4 != 0) * 8)


def bass(p, volume, busy):
    for bar, (root, _) in enumerate(CHORDS):
        r = note(root)
        for step in range(0, 16, 2):
            if not busy and step % 4:
                continue
            pitch = r + 12 if busy and step in (6, 14) else r
            p.put(bar * 16 + step, CH_BASS, pitch, BASS, volume)


def kicks(p, volume=64, rows=range(0, ROWS, 4)):
    for row in rows:
        p.put(row, CH_KICK, note("C-4"), KICK, volume)


def backbeat(p, volume=56):
    for row in range(4, ROWS, 8):
        p.put(row, CH_SNARE, note("C-4"), SNARE, volume)


def hats(p, volume, open_hats=False, start=0):
    for row in range(start, ROWS, 2):
        if row % 4 == 2:
            if open_hats and row % 8 == 6:
                p.put(row, CH_HAT, note("C-4"), OPEN_HAT, volume)
            else:
                p.put(row, CH_HAT, note("C-4"), HAT, volume)
        elif open_hats:
            p.put(row, CH_HAT, note("C-4"), HAT, volume - 16)


def melody(p, notes, volume, transpose=0):
    for row, pitch in notes:
        p.put(row, CH_LEAD, note(pitch) + transpose, LEAD, volume)


def crash_at(p, row=0, volume=56):
    p.put(row, CH_CRASH, note("C-4"), CRASH, volume)


def patterns():
    intro1 = Pattern()
    intro1.put(0, CH_LEAD, 0, 0, None, 0x10, 48)   # global volume 48/64: headroom for the mix
    pads(intro1, 40)
    hats(intro1, 20, start=32)

    intro2 = Pattern()
    pads(intro2, 44)
    hats(intro2, 24)
    arp(intro2, 28, every=2)

    build1 = Pattern()
    pads(build1, 40)
    hats(build1, 30)
    kicks(build1)
    bass(build1, 44, busy=False)
    crash_at(build1, volume=40)

    build2 = Pattern()
    pads(build2, 40)
    hats(build2, 34)
    kicks(build2)
    bass(build2, 48, busy=True)
    arp(build2, 30)
    for row in range(48, ROWS):   # a snare roll into the main part, getting louder
        build2.put(row, CH_SNARE, note("C-4"), SNARE, 20 + (row - 48) * 3)

    def main(notes, open_hats, with_crash, transpose=0):
        p = Pattern()
        pads(p, 34)
        hats(p, 40, open_hats=open_hats)
        kicks(p)
        backbeat(p)
        bass(p, 52, busy=True)
        melody(p, notes, 48, transpose)
        if with_crash:
            crash_at(p)
        return p

    main_a, main_b = main(MELODY_A, False, True), main(MELODY_B, False, False)
    main_a2, main_b2 = main(MELODY_A, True, True), main(MELODY_B, True, False)

    brk = Pattern()
    pads(brk, 48)
    arp(brk, 34)
    melody(brk, MELODY_A[::2], 30, -12)
    crash_at(brk)
    kicks(brk, 48, rows=range(48, ROWS, 4))

    climax = main(MELODY_B, True, True, transpose=12)
    arp(climax, 26)
    for row in range(52, ROWS, 2):
        climax.put(row, CH_SNARE, note("C-4"), SNARE, 40 + (row - 52) * 2)

    outro1 = Pattern()
    pads(outro1, 40)
    kicks(outro1, 44, rows=range(0, 48, 4))
    arp(outro1, 24, every=2)
    crash_at(outro1)

    outro2 = Pattern()
    pads(outro2, 28)
    for voice in range(3):
        outro2.put(60, CH_PAD1 + voice, KEY_OFF, 0)
    crash_at(outro2, 0, 30)

    return [intro1, intro2, build1, build2, main_a, main_b, brk, main_a2, main_b2, climax,
            outro1, outro2]


# Song positions, one pattern (6.4 s) each; the demo's scenes follow this list.
ORDER = [0, 1, 2, 3, 4, 5, 6, 7, 8, 7, 8, 9, 10, 11]


def module():
    pats, inst = patterns(), instruments()
    head = b"Extended Module: " + b"qxplayer sample".ljust(20, b"\0") + b"\x1a"
    head += b"make_music.py".ljust(20, b"\0")
    head += struct.pack("<HIHHHHHHHH", 0x0104, 276, len(ORDER), 0, CHANNELS, len(pats),
                        len(inst), 1, SPEED, BPM)
    head += bytes(ORDER).ljust(256, b"\0")
    return head + b"".join(p.bytes() for p in pats) + b"".join(instrument_bytes(i) for i in inst)


def main():
    if len(sys.argv) != 2:
        sys.stderr.write("usage: make_music.py OUT.xm\n")
        return 2
    with open(sys.argv[1], "wb") as out:
        out.write(module())
    return 0


if __name__ == "__main__":
    sys.exit(main())
