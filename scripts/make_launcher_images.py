#!/usr/bin/env python3
"""Draws the five launcher images and writes them as BMP files.

    python3 scripts/make_launcher_images.py

writes src/engine/assets/{background,resolution_frame,aspect_frame,tick,pressed_button}.bmp.
The BMP files are committed and the build embeds them into the player as byte arrays
(cmake/embed_files.cmake), so building needs no Python; run this again only after changing the
artwork.

Only Python's standard library is used; the labels come from the small 5 x 7 font below.
The positions here must agree with the launcher's drawing positions and hit areas
(src/engine/shell_launcher.cpp).
"""
import os
import struct

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ASSETS = os.path.join(ROOT, "src", "engine", "assets")

# 5 x 7 glyphs, rows top to bottom; '#' is ink.
FONT = {
    " ": [".....", ".....", ".....", ".....", ".....", ".....", "....."],
    ":": [".....", "..#..", "..#..", ".....", "..#..", "..#..", "....."],
    "0": [".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."],
    "1": ["..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "2": [".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"],
    "3": ["#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."],
    "4": ["...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."],
    "5": ["#####", "#....", "####.", "....#", "....#", "#...#", ".###."],
    "6": ["..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."],
    "7": ["#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."],
    "8": [".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."],
    "9": [".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."],
    "A": [".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"],
    "B": ["####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."],
    "F": ["#####", "#....", "#....", "####.", "#....", "#....", "#...."],
    "M": ["#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"],
    "O": [".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."],
    "S": [".####", "#....", "#....", ".###.", "....#", "....#", "####."],
    "V": ["#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    "a": [".....", ".....", ".###.", "....#", ".####", "#...#", ".####"],
    "c": [".....", ".....", ".###.", "#....", "#....", "#...#", ".###."],
    "d": ["....#", "....#", ".##.#", "#..##", "#...#", "#...#", ".####"],
    "e": [".....", ".....", ".###.", "#...#", "#####", "#....", ".###."],
    "g": [".....", ".....", ".####", "#...#", ".####", "....#", ".###."],
    "i": ["..#..", ".....", ".##..", "..#..", "..#..", "..#..", ".###."],
    "l": [".##..", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."],
    "m": [".....", ".....", "##.#.", "#.#.#", "#.#.#", "#...#", "#...#"],
    "n": [".....", ".....", "#.##.", "##..#", "#...#", "#...#", "#...#"],
    "o": [".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###."],
    "p": [".....", ".....", "####.", "#...#", "####.", "#....", "#...."],
    "r": [".....", ".....", "#.##.", "##..#", "#....", "#....", "#...."],
    "s": [".....", ".....", ".####", "#....", ".###.", "....#", "####."],
    "t": [".#...", ".#...", "###..", ".#...", ".#...", ".#..#", "..##."],
    "u": [".....", ".....", "#...#", "#...#", "#...#", "#..##", ".##.#"],
    "x": [".....", ".....", "#...#", ".#.#.", "..#..", ".#.#.", "#...#"],
}
GLYPH_W, GLYPH_H, ADVANCE = 5, 7, 6

# Launcher layout: label rows, drawing positions and sizes the launcher uses.
RESOLUTION_LABELS = ["320x240", "400x300", "512x384", "640x480", "800x600", "1024x768", "1280x720",
                     "1280x800", "1280x960", "1280x1024", "1366x768", "1400x1050", "1440x900",
                     "1600x1200", "1680x1050", "1920x1080"]
RESOLUTION_FRAME_Y = [17, 40, 62, 85, 107, 129, 152, 174, 197, 219, 242, 264, 287, 309, 331, 354]
RESOLUTION_FRAME = (21, 99, 20)            # x, width, height
ASPECT_LABELS = ["4:3", "16:9", "16:10"]
ASPECT_FRAME_Y = [17, 39, 62]
ASPECT_FRAME = (194, 61, 22)
BUTTON = (188, 163, 77, 46)                # x, y, width, height of the start button
TICK = (157, 11, 12)                       # x, width, height
TICK_Y = [293, 315, 337, 360]
SWITCH_LABELS = ["Fullscreen", "Antialiasing", "Music", "VBO support"]


class Canvas:
    """An indexed-colour picture: one palette index per pixel."""

    def __init__(self, width, height, fill=0):
        self.width, self.height = width, height
        self.pixels = [[fill] * width for _ in range(height)]

    def put(self, x, y, c):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        """One-pixel outline with inclusive corners."""
        for x in range(x0, x1 + 1):
            self.put(x, y0, c)
            self.put(x, y1, c)
        for y in range(y0, y1 + 1):
            self.put(x0, y, c)
            self.put(x1, y, c)

    def fill(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.put(x, y, c)

    def text(self, x, y, s, c):
        for k, ch in enumerate(s):
            glyph = FONT[ch]
            for gy in range(GLYPH_H):
                for gx in range(GLYPH_W):
                    if glyph[gy][gx] == "#":
                        self.put(x + k * ADVANCE + gx, y + gy, c)

    def text_centred(self, x0, y0, w, h, s, c):
        tw = len(s) * ADVANCE - 1
        self.text(x0 + (w - tw) // 2, y0 + (h - GLYPH_H) // 2, s, c)


def bmp_bytes(canvas, bits, palette):
    """A Windows BMP (BITMAPINFOHEADER, bottom-up rows padded to 4 bytes) of an indexed canvas."""
    assert bits in (1, 4) and len(palette) <= (1 << bits)
    per_byte = 8 // bits
    row_bytes = (canvas.width + per_byte - 1) // per_byte
    stride = (row_bytes + 3) & ~3
    rows = []
    for y in range(canvas.height - 1, -1, -1):
        row = bytearray(stride)
        for x, c in enumerate(canvas.pixels[y]):
            assert 0 <= c < len(palette)
            shift = 8 - bits * (x % per_byte + 1)
            row[x // per_byte] |= c << shift
        rows.append(bytes(row))
    pixels = b"".join(rows)
    palette_bytes = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in palette)
    offset = 14 + 40 + len(palette_bytes)
    info = struct.pack("<IiiHHIIiiII", 40, canvas.width, canvas.height, 1, bits, 0, len(pixels),
                       2835, 2835, len(palette), len(palette))
    header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    return header + info + palette_bytes + pixels


# Background: near-black and seven shades of pure green up to (0, 250, 0).
BG_PALETTE = [(0, 1, 0)] + [(0, g, 0) for g in (40, 75, 110, 145, 180, 215, 250)]
BLACK, DIM, DARK, MID, LINE, FRAME, BRIGHT, TEXT = range(8)


def double_frame(c, x0, y0, x1, y1):
    c.rect(x0, y0, x1, y1, MID)
    c.rect(x0 + 3, y0 + 3, x1 - 3, y1 - 3, FRAME)


def draw_background():
    c = Canvas(313, 384, BLACK)
    # Resolution panel on the left: one label per row, centred where the frame sits.
    double_frame(c, 6, 6, 137, 380)
    fx, fw, fh = RESOLUTION_FRAME
    for label, y in zip(RESOLUTION_LABELS, RESOLUTION_FRAME_Y):
        c.text_centred(fx, y, fw, fh, label, TEXT)
    # Aspect panel at the top right.
    double_frame(c, 184, 6, 264, 94)
    ax, aw, ah = ASPECT_FRAME
    for label, y in zip(ASPECT_LABELS, ASPECT_FRAME_Y):
        c.text_centred(ax, y, aw, ah, label, TEXT)
    # Start button in the middle right: dark face, green frame and text.
    bx, by, bw, bh = BUTTON
    c.rect(bx, by, bx + bw - 1, by + bh - 1, FRAME)
    c.rect(bx + 2, by + 2, bx + bw - 3, by + bh - 3, DARK)
    c.fill(bx + 3, by + 3, bx + bw - 4, by + bh - 4, DIM)
    c.text_centred(bx, by, bw, bh, "Start demo", TEXT)
    # Switch panel at the bottom right: empty boxes around the tick positions, labels beside.
    double_frame(c, 148, 282, 306, 380)
    tx, tw, th = TICK
    for label, y in zip(SWITCH_LABELS, TICK_Y):
        c.rect(tx - 1, y - 1, tx + tw, y + th, BRIGHT)
        c.text(tx + tw + 7, y + (th - GLYPH_H) // 2, label, TEXT)
    # Thin lines joining the panels to the button.
    for x in range(138, bx):
        c.put(x, by + bh // 2, LINE)
    for y in range(95, by):
        c.put(bx + bw // 2, y, LINE)
    for y in range(by + bh, 282):
        c.put(bx + bw // 2, y, LINE)
    return c


def draw_outline(width, height):
    c = Canvas(width, height, 0)
    c.rect(0, 0, width - 1, height - 1, 1)
    return c


def draw_tick():
    _, w, h = TICK
    c = Canvas(w, h, 0)
    for y in range(h):
        x = round(y * (w - 1) / (h - 1))
        for xx in (x, w - 1 - x):
            c.put(xx, y, 1)
            c.put(xx + (1 if xx < w // 2 else -1), y, 1)
    return c


# Pressed button: four greens; green face, dark text.
PRESSED_PALETTE = [(0, 40, 0), (0, 110, 0), (0, 180, 0), (0, 250, 0)]


def draw_pressed_button():
    _, _, w, h = BUTTON
    c = Canvas(w, h, 3)
    c.rect(0, 0, w - 1, h - 1, 2)
    c.rect(2, 2, w - 3, h - 3, 1)
    c.text_centred(0, 0, w, h, "Start demo", 0)
    return c


FRAME_PALETTE = [(0, 0, 0), (0, 255, 0)]
TICK_PALETTE = [(0, 1, 0), (0, 255, 0)]

IMAGES = [
    # file name, array name, picture, bits per pixel, palette
    ("background.bmp", "kLauncherBackgroundBmp", draw_background, 4, BG_PALETTE),
    ("resolution_frame.bmp", "kLauncherResolutionFrameBmp",
     lambda: draw_outline(RESOLUTION_FRAME[1], RESOLUTION_FRAME[2]), 1, FRAME_PALETTE),
    ("aspect_frame.bmp", "kLauncherAspectFrameBmp",
     lambda: draw_outline(ASPECT_FRAME[1], ASPECT_FRAME[2]), 1, FRAME_PALETTE),
    ("tick.bmp", "kLauncherTickBmp", draw_tick, 1, TICK_PALETTE),
    ("pressed_button.bmp", "kLauncherPressedButtonBmp", draw_pressed_button, 4, PRESSED_PALETTE),
]


def main():
    os.makedirs(ASSETS, exist_ok=True)
    for file_name, _array, draw, bits, palette in IMAGES:
        with open(os.path.join(ASSETS, file_name), "wb") as out:
            out.write(bmp_bytes(draw(), bits, palette))


if __name__ == "__main__":
    main()
