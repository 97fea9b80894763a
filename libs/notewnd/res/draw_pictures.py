#!/usr/bin/env python3
"""Draws the notice windows' pictures as XPM files (plain text Qt reads
without plug-ins). Run it again after changing a shape; the XPM files are
kept in the repository beside it."""
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))
SS = 6  # samples per pixel side


def inside_polygon(px, py, pts):
    hit = False
    j = len(pts) - 1
    for i in range(len(pts)):
        xi, yi = pts[i]
        xj, yj = pts[j]
        if (yi > py) != (yj > py) and px < (xj - xi) * (py - yi) / (yj - yi) + xi:
            hit = not hit
        j = i
    return hit


def near_segment(px, py, a, b, half):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy) <= half


def in_round_rect(px, py, x0, y0, x1, y1, r):
    cx = min(max(px, x0 + r), x1 - r)
    cy = min(max(py, y0 + r), y1 - r)
    return math.hypot(px - cx, py - cy) <= r


def render(w, h, layers, background=None):
    """layers: list of (colour, test(x, y)) painted in order; background is a
    colour or None for transparent."""
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            acc = [0.0, 0.0, 0.0]
            covered = 0
            for sy in range(SS):
                for sx in range(SS):
                    fx = x + (sx + 0.5) / SS
                    fy = y + (sy + 0.5) / SS
                    colour = background
                    for c, test in layers:
                        if test(fx, fy):
                            colour = c(fx, fy) if callable(c) else c
                    if colour is not None:
                        covered += 1
                        for k in range(3):
                            acc[k] += colour[k]
            if background is None and covered * 2 < SS * SS:
                row.append(None)
            else:
                row.append(tuple(int(round(a / covered)) for a in acc))
        rows.append(row)
    return rows


def write_xpm(name, rows):
    colours = sorted({p for row in rows for p in row if p is not None})
    alphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
    keys = [a + b for a in alphabet for b in alphabet]
    table = {c: keys[i + 1] for i, c in enumerate(colours)}
    h, w = len(rows), len(rows[0])
    out = ["/* XPM */", "static const char* %s[] = {" % name.replace(".", "_"),
           '"%d %d %d 2",' % (w, h, len(colours) + 1), '"%s c None",' % keys[0]]
    for c in colours:
        out.append('"%s c #%02X%02X%02X",' % ((table[c],) + c))
    for i, row in enumerate(rows):
        text = "".join(keys[0] if p is None else table[p] for p in row)
        out.append('"%s"%s' % (text, "," if i + 1 < h else ""))
    out.append("};")
    with open(os.path.join(HERE, name), "w") as f:
        f.write("\n".join(out) + "\n")


MAGENTA = (255, 0, 255)
WHITE = (255, 255, 255)
BLUE = (30, 110, 210)
DARK = (60, 60, 60)


def lerp(a, b, t):
    return tuple(int(round(a[k] + (b[k] - a[k]) * t)) for k in range(3))


def cross(c, w, inset, half):
    return (c, lambda x, y: near_segment(x, y, (inset, inset), (w - inset, w - inset), half)
            or near_segment(x, y, (w - inset, inset), (inset, w - inset), half))


def letter_i(colour, cx, top, bottom):
    return [(colour, lambda x, y: math.hypot(x - cx, y - top) <= 1.2),
            (colour, lambda x, y: abs(x - cx) <= 1.0 and top + 2.3 <= y <= bottom)]


def main():
    # Caption bar of the toast: light blue, lighter at the top.
    write_xpm("caption135.xpm", render(261, 17, [
        (lambda x, y: lerp((214, 234, 255), (120, 178, 236), y / 17), lambda x, y: True)]))
    # The toast's close button: a white cross on the caption's blue.
    write_xpm("close1320.xpm", render(17, 17, [
        (lambda x, y: lerp((214, 234, 255), (120, 178, 236), y / 17), lambda x, y: True),
        ((70, 120, 190), lambda x, y: in_round_rect(x, y, 2, 2, 15, 15, 2.5)),
        ((96, 150, 220), lambda x, y: in_round_rect(x, y, 3, 3, 14, 14, 2)),
        cross(WHITE, 17, 5.5, 1.0)]))
    # Close button of balloon, strip and bubble, magenta where transparent.
    write_xpm("close6007.xpm", render(13, 13, [cross((110, 110, 110), 13, 3.5, 0.9)], MAGENTA))
    write_xpm("close6011.xpm", render(13, 13, [
        ((200, 60, 50), lambda x, y: in_round_rect(x, y, 0.5, 0.5, 12.5, 12.5, 2.5)),
        cross(WHITE, 13, 3.5, 0.9)], MAGENTA))
    # 129: information in a speech bubble.
    write_xpm("icon129.xpm", render(16, 16, [
        (BLUE, lambda x, y: in_round_rect(x, y, 0.5, 0.5, 15.5, 12, 3.5)
         or inside_polygon(x, y, [(3, 11), (3, 15.5), (8, 11)])),
        ((70, 150, 240), lambda x, y: in_round_rect(x, y, 1.5, 1.5, 14.5, 11, 2.5)),
    ] + letter_i(WHITE, 8, 3.5, 9.5)))
    # 130: warning triangle.
    tri = [(8, 0.5), (15.5, 14.5), (0.5, 14.5)]
    inner = [(8, 2.6), (13.8, 13.4), (2.2, 13.4)]
    write_xpm("icon130.xpm", render(16, 16, [
        ((150, 100, 0), lambda x, y: inside_polygon(x, y, tri)),
        ((255, 204, 0), lambda x, y: inside_polygon(x, y, inner)),
        (DARK, lambda x, y: abs(x - 8) <= 0.9 and 5 <= y <= 9.8),
        (DARK, lambda x, y: math.hypot(x - 8, y - 11.8) <= 1.0)]))
    # 131: loudspeaker with two sound waves.
    def wave(r):
        return lambda x, y: abs(math.hypot(x - 8, y - 8) - r) <= 0.7 and x > 9 and abs(y - 8) < r * 0.8
    write_xpm("icon131.xpm", render(16, 16, [
        (DARK, lambda x, y: inside_polygon(x, y, [(1, 5.5), (4, 5.5), (8.5, 1.5), (8.5, 14.5),
                                                   (4, 10.5), (1, 10.5)])),
        ((130, 130, 130), lambda x, y: inside_polygon(x, y, [(2, 6.5), (4.4, 6.5), (7.5, 3.8),
                                                              (7.5, 12.2), (4.4, 9.5), (2, 9.5)])),
        (BLUE, wave(4.2)), (BLUE, wave(6.8))]))
    # 132: information, white on a blue disc.
    write_xpm("icon132.xpm", render(16, 16, [
        ((20, 90, 190), lambda x, y: math.hypot(x - 8, y - 8) <= 7.6),
        ((60, 140, 235), lambda x, y: math.hypot(x - 8, y - 8) <= 6.6),
    ] + letter_i(WHITE, 8, 4, 12)))
    # 133: information for the caption bar, blue on a white disc.
    write_xpm("icon133.xpm", render(16, 16, [
        ((40, 100, 180), lambda x, y: math.hypot(x - 8, y - 8) <= 7.6),
        (WHITE, lambda x, y: math.hypot(x - 8, y - 8) <= 6.6),
    ] + letter_i((30, 100, 200), 8, 4, 12)))


if __name__ == "__main__":
    main()
