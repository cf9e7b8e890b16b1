#!/usr/bin/env python3
"""Draws the animations of a running process (searching, compressing,
transferring both ways, tape, a disc in its drive) and writes them as RLE8 AVI clips into
resources/animations/. Run it again after changing a drawing; the clips are
kept in the sources so that the build needs no Python.

Each frame is drawn with 3x3 samples per pixel, then the colours of all
frames of a clip share one palette of at most 256 entries (median cut)."""

import math
import os
import struct
import sys

WIDTH, HEIGHT = 200, 40
FRAMES = 16
FRAME_US = 90000
SAMPLES = 3
BACKGROUND = (240, 240, 240)

# ---- shapes: each is (bounding box, test(x, y) -> colour or None) ----


def rect(x0, y0, x1, y1, colour):
    return ((x0, y0, x1, y1), lambda x, y: colour if x0 <= x < x1 and y0 <= y < y1 else None)


def round_rect(x0, y0, x1, y1, r, colour):
    def test(x, y):
        if not (x0 <= x < x1 and y0 <= y < y1):
            return None
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return colour if (x - cx) ** 2 + (y - cy) ** 2 <= r * r else None
    return ((x0, y0, x1, y1), test)


def circle(cx, cy, r, colour):
    return ((cx - r, cy - r, cx + r, cy + r), lambda x, y: colour if (x - cx) ** 2 + (y - cy) ** 2 <= r * r else None)


def ring(cx, cy, r, width, colour):
    inner = (r - width) ** 2
    return ((cx - r, cy - r, cx + r, cy + r),
            lambda x, y: colour if inner <= (x - cx) ** 2 + (y - cy) ** 2 <= r * r else None)


def line(xa, ya, xb, yb, width, colour):
    dx, dy = xb - xa, yb - ya
    length2 = dx * dx + dy * dy or 1.0
    half = width / 2.0

    def test(x, y):
        t = max(0.0, min(1.0, ((x - xa) * dx + (y - ya) * dy) / length2))
        px, py = xa + t * dx, ya + t * dy
        return colour if (x - px) ** 2 + (y - py) ** 2 <= half * half else None
    box = (min(xa, xb) - half, min(ya, yb) - half, max(xa, xb) + half, max(ya, yb) + half)
    return (box, test)


def polygon(points, colour):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]

    def test(x, y):
        inside = False
        j = len(points) - 1
        for i in range(len(points)):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                inside = not inside
            j = i
        return colour if inside else None
    return ((min(xs), min(ys), max(xs), max(ys)), test)


# ---- pictures made of shapes ----

INK = (70, 80, 96)
PAPER = (255, 255, 255)
PAPER_LINE = (150, 170, 200)
FOLDER = (236, 188, 84)
FOLDER_DARK = (205, 150, 50)
GLASS = (120, 190, 240)
BLUE = (40, 110, 200)
GREEN = (70, 160, 90)
BOX = (176, 128, 80)
BOX_DARK = (140, 96, 56)


def page(x, y, scale=1.0):
    w, h = 14 * scale, 18 * scale
    shapes = [rect(x - 1, y - 1, x + w + 1, y + h + 1, INK), rect(x, y, x + w, y + h, PAPER)]
    for k in range(3):
        ly = y + (5 + 4 * k) * scale
        shapes.append(rect(x + 3 * scale, ly, x + w - 3 * scale, ly + max(1.0, scale), PAPER_LINE))
    return shapes


def folder(x, y):
    return [
        round_rect(x, y, x + 12, y + 6, 2, FOLDER_DARK),
        round_rect(x, y + 3, x + 30, y + 24, 2, FOLDER_DARK),
        round_rect(x + 1, y + 6, x + 29, y + 23, 2, FOLDER),
    ]


def magnifier(cx, cy):
    return [
        line(cx + 6, cy + 6, cx + 13, cy + 13, 4, INK),
        circle(cx, cy, 8, GLASS),
        ring(cx, cy, 9, 2.5, INK),
        circle(cx - 3, cy - 3, 2, PAPER),
    ]


def archive_box(x, y, squeeze):
    top = y + 4 + squeeze
    return [
        rect(x, top, x + 34, y + 34, BOX_DARK),
        rect(x + 1, top + 1, x + 33, y + 33, BOX),
        rect(x + 15, top + 1, x + 19, y + 33, BOX_DARK),
        *[rect(x + 14, ty, x + 20, ty + 2, INK) for ty in range(int(top) + 3, y + 31, 5)],
    ]


def computer(x, y):
    return [
        round_rect(x, y, x + 36, y + 25, 2, INK),
        rect(x + 3, y + 3, x + 33, y + 22, GLASS),
        rect(x + 15, y + 25, x + 21, y + 30, INK),
        rect(x + 8, y + 30, x + 28, y + 33, INK),
    ]


def storage(x, y):
    shapes = []
    for k in range(3):
        ty = y + 11 * k
        shapes += [round_rect(x, ty, x + 34, ty + 10, 2, INK), rect(x + 2, ty + 2, x + 32, ty + 8, (210, 214, 222)),
                   circle(x + 27, ty + 5, 1.6, GREEN)]
    return shapes


def reel(cx, cy, angle):
    shapes = [circle(cx, cy, 11, INK), circle(cx, cy, 9.5, (215, 215, 220)), circle(cx, cy, 3.5, INK)]
    for k in range(3):
        a = angle + k * 2 * math.pi / 3
        shapes.append(line(cx + 3 * math.cos(a), cy + 3 * math.sin(a), cx + 9 * math.cos(a), cy + 9 * math.sin(a),
                           2.2, INK))
    return shapes


# ---- the four clips ----

def scene_search(f):
    t = f / FRAMES
    shapes = folder(14, 9)
    for k in range(5):
        shapes += page(64 + 24 * k, 11)
    x = 76 + 48 * (1 - math.cos(2 * math.pi * t))
    shapes += magnifier(x, 17 + 3 * math.sin(4 * math.pi * t))
    return shapes


def scene_compress(f):
    t = f / FRAMES
    shapes = []
    for k in range(3):
        p = (t + k / 3) % 1.0
        x = 20 + p * 118
        scale = 1.0 - 0.55 * max(0.0, (p - 0.55) / 0.45)
        shapes += page(x, 11 + (18 - 18 * scale) / 2, scale)
    squeeze = 2 * math.sin(2 * math.pi * t * 3) ** 2
    shapes += archive_box(152, 3, squeeze)
    return shapes


def scene_transfer(f):
    t = f / FRAMES
    shapes = computer(10, 3) + storage(156, 4)
    for k in range(2):
        p = (t + k / 2) % 1.0
        x = 50 + p * 94
        y = 22 - 16 * math.sin(math.pi * p)
        shapes += page(x, y, 0.7)
    for k in range(6):
        shapes.append(circle(52 + 18 * k, 33, 1.2, PAPER_LINE))
    return shapes


def scene_receive(f):
    # The transfer the other way: pages come from the storage to the
    # computer (a download, a restore from a server).
    t = f / FRAMES
    shapes = storage(10, 4) + computer(154, 3)
    for k in range(2):
        p = (t + k / 2) % 1.0
        x = 48 + p * 94
        y = 22 - 16 * math.sin(math.pi * p)
        shapes += page(x, y, 0.7)
    for k in range(6):
        shapes.append(circle(56 + 18 * k, 33, 1.2, PAPER_LINE))
    return shapes


def scene_tape(f):
    angle = 2 * math.pi * f / FRAMES
    shapes = [round_rect(48, 1, 152, 39, 4, INK), round_rect(50, 3, 150, 37, 3, (96, 106, 124)),
              rect(68, 8, 132, 32, (200, 205, 214))]
    shapes += reel(82, 20, angle) + reel(118, 20, angle * 0.8)
    shapes.append(rect(82, 29, 118, 31, (60, 45, 40)))
    return shapes


def scene_disc(f):
    # A disc turning in a drive's tray, its laser head sweeping across it
    # and back: the drive at work on the whole disc (blanking, formatting).
    angle = 2 * math.pi * f / FRAMES
    t = f / FRAMES
    shapes = [round_rect(40, 2, 160, 38, 4, INK), round_rect(42, 4, 158, 36, 3, (96, 106, 124))]
    shapes += [circle(100, 20, 15.5, (176, 184, 198)), ring(100, 20, 15.5, 1.2, INK)]
    for k in range(3):
        a = angle + k * 2 * math.pi / 3
        shapes.append(line(100 + 6 * math.cos(a), 20 + 6 * math.sin(a), 100 + 14 * math.cos(a),
                           20 + 14 * math.sin(a), 2.0, (222, 228, 238)))
    shapes += [circle(100, 20, 4.5, (96, 106, 124)), ring(100, 20, 4.5, 1.0, INK)]
    head = 107 + 7 * (1 - math.cos(2 * math.pi * t)) / 2
    shapes += [rect(104, 19, 140, 21, INK), round_rect(head - 3, 15, head + 3, 25, 1.5, INK),
               circle(head, 20, 1.6, (230, 70, 60))]
    return shapes


# ---- drawing and writing ----

def draw(shapes):
    pixels = []
    offsets = [(i + 0.5) / SAMPLES for i in range(SAMPLES)]
    for py in range(HEIGHT):
        row_shapes = [s for s in shapes if s[0][1] <= py + 1 and s[0][3] >= py]
        for px in range(WIDTH):
            active = [s for s in row_shapes if s[0][0] <= px + 1 and s[0][2] >= px]
            r = g = b = 0
            for oy in offsets:
                for ox in offsets:
                    colour = BACKGROUND
                    for _, test in active:
                        hit = test(px + ox, py + oy)
                        if hit is not None:
                            colour = hit
                    r += colour[0]
                    g += colour[1]
                    b += colour[2]
            n = SAMPLES * SAMPLES
            pixels.append((round(r / n), round(g / n), round(b / n)))
    return pixels


def median_cut(colours, count):
    boxes = [list(colours)]
    while len(boxes) < count:
        boxes.sort(key=lambda box: max(max(c[i] for c in box) - min(c[i] for c in box) for i in range(3)) if len(box) > 1 else -1)
        box = boxes.pop()
        if len(box) < 2:
            boxes.append(box)
            break
        channel = max(range(3), key=lambda i: max(c[i] for c in box) - min(c[i] for c in box))
        box.sort(key=lambda c: c[channel])
        half = len(box) // 2
        boxes += [box[:half], box[half:]]
    return [tuple(round(sum(c[i] for c in box) / len(box)) for i in range(3)) for box in boxes if box]


def palette_of(frames):
    distinct = sorted({p for frame in frames for p in frame})
    palette = distinct if len(distinct) <= 256 else median_cut(distinct, 256)
    index = {}
    for colour in distinct:
        index[colour] = min(range(len(palette)),
                            key=lambda i: sum((palette[i][k] - colour[k]) ** 2 for k in range(3)))
    return palette, index


def rle8(indices):
    """Bottom-up rows, encoded runs and absolute runs, end of line and end of bitmap."""
    out = bytearray()
    for y in range(HEIGHT - 1, -1, -1):
        row = indices[y * WIDTH:(y + 1) * WIDTH]
        x = 0
        while x < WIDTH:
            run = 1
            while x + run < WIDTH and run < 255 and row[x + run] == row[x]:
                run += 1
            if run >= 3:
                out += bytes((run, row[x]))
                x += run
                continue
            start = x
            while x < WIDTH and x - start < 255:
                ahead = 1
                while x + ahead < WIDTH and ahead < 3 and row[x + ahead] == row[x]:
                    ahead += 1
                if ahead >= 3:
                    break
                x += 1
            literal = row[start:x]
            if len(literal) < 3:
                for value in literal:
                    out += bytes((1, value))
            else:
                out += bytes((0, len(literal))) + bytes(literal)
                if len(literal) & 1:
                    out += b"\0"
        out += b"\0\0"
    out += b"\0\1"
    return bytes(out)


def chunk(tag, data):
    return tag + struct.pack("<I", len(data)) + data + (b"\0" if len(data) & 1 else b"")


def write_avi(path, frames):
    palette, index = palette_of(frames)
    encoded = [rle8([index[p] for p in frame]) for frame in frames]
    biggest = max(len(e) for e in encoded)
    avih = struct.pack("<IIIIIIIIIIIIII", FRAME_US, 0, 0, 0x10, len(frames), 0, 1, biggest, WIDTH, HEIGHT, 0, 0, 0, 0)
    strh = struct.pack("<4s4sIHHIIIIIIIIhhhh", b"vids", b"RLE ", 0, 0, 0, 0, FRAME_US, 1000000, 0, len(frames),
                       biggest, 0xFFFFFFFF, 0, 0, 0, WIDTH, HEIGHT)
    bih = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 8, 1, 0, 0, 0, len(palette), 0)
    colours = b"".join(struct.pack("<BBBB", c[2], c[1], c[0], 0) for c in palette)
    strl = b"strl" + chunk(b"strh", strh) + chunk(b"strf", bih + colours)
    hdrl = b"hdrl" + chunk(b"avih", avih) + chunk(b"LIST", strl)
    movi = b"movi" + b"".join(chunk(b"00dc", e) for e in encoded)
    body = b"AVI " + chunk(b"LIST", hdrl) + chunk(b"LIST", movi)
    with open(path, "wb") as out:
        out.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def main():
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "resources", "animations")
    os.makedirs(root, exist_ok=True)
    scenes = {"search": scene_search, "compress": scene_compress, "transfer": scene_transfer, "tape": scene_tape,
              "disc": scene_disc, "receive": scene_receive}
    wanted = sys.argv[1:] or list(scenes)
    for name in wanted:
        frames = [draw(scenes[name](f)) for f in range(FRAMES)]
        write_avi(os.path.join(root, name + ".avi"), frames)
        print(name, "written")


if __name__ == "__main__":
    main()
