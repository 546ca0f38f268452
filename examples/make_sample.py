#!/usr/bin/env python3
"""Draws the two example plates the effect is made for.

flare.png: a lens flare with a streak, ghosts and sparks on black, the kind
of element shot or rendered on black and laid over other footage.
smoke-on-white.png: dark ink smoke on white paper, its white counterpart.

Both are opaque 8-bit RGB, 640x360, drawn from formulas (no randomness
outside a fixed seed), so running this again gives the same files.
"""

import math
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import png  # noqa: E402

WIDTH, HEIGHT = 640, 360


def to_byte(v):
    # A soft shoulder instead of a hard clip, then a display gamma.
    v = 1.0 - math.exp(-max(v, 0.0) * 1.6)
    return int(round(255.0 * v ** (1 / 2.2)))


def flare():
    cx, cy = 230.0, 150.0
    # Ghosts sit on the line from the light through the frame's centre.
    dx, dy = WIDTH / 2 - cx, HEIGHT / 2 - cy
    ghosts = [(0.6, 16, (0.25, 0.5, 0.35)), (1.25, 26, (0.4, 0.25, 0.55)),
              (1.7, 10, (0.6, 0.45, 0.2)), (2.3, 40, (0.15, 0.3, 0.5))]
    ghosts = [(cx + dx * t, cy + dy * t, r, c) for t, r, c in ghosts]
    rng = random.Random(7)
    sparks = []
    for _ in range(70):
        angle = rng.uniform(0, 2 * math.pi)
        dist = rng.uniform(30, 260)
        sparks.append((cx + math.cos(angle) * dist,
                       cy + math.sin(angle) * dist * 0.8,
                       rng.uniform(0.6, 1.6), angle))
    pixels = bytearray(WIDTH * HEIGHT * 3)
    for y in range(HEIGHT):
        for x in range(WIDTH):
            ox, oy = x - cx, y - cy
            d2 = ox * ox + oy * oy
            core = 2.2 * math.exp(-d2 / 90.0)
            glow = 0.9 * math.exp(-math.sqrt(d2) / 55.0)
            streak = 0.9 * math.exp(-abs(oy) / 2.2) * math.exp(-abs(ox) / 230.0)
            ring_d = math.sqrt(d2) - 120.0
            ring = 0.12 * math.exp(-ring_d * ring_d / 30.0)
            r = core + glow * 1.0 + streak * 0.55 + ring * 0.7
            g = core + glow * 0.75 + streak * 0.75 + ring * 0.9
            b = core + glow * 0.45 + streak * 1.0 + ring * 1.0
            for gx, gy, gr, (cr, cg, cb) in ghosts:
                gd = math.sqrt((x - gx) ** 2 + (y - gy) ** 2)
                if gd < gr + 2:
                    edge = min(1.0, gr + 1.5 - gd) if gd > gr - 1.5 else 1.0
                    w = (0.35 + 0.65 * (gd / gr) ** 4) * edge
                    r, g, b = r + cr * w, g + cg * w, b + cb * w
            for sx, sy, size, _ in sparks:
                sd2 = (x - sx) ** 2 + (y - sy) ** 2
                if sd2 < 36:
                    s = size * math.exp(-sd2 / 1.6)
                    r, g, b = r + s, g + s * 0.7, b + s * 0.35
            o = (y * WIDTH + x) * 3
            pixels[o:o + 3] = bytes((to_byte(r), to_byte(g), to_byte(b)))
    return pixels


def smoke():
    rng = random.Random(11)
    # Value noise on a few lattices, summed into a turbulence field.
    lattices = []
    for cell in (64, 32, 16, 8):
        cols, rows = (WIDTH + 200) // cell + 2, (HEIGHT + 60) // cell + 2
        lattices.append((cell, cols, [rng.random() for _ in range(cols * rows)]))

    def noise(x, y):
        total, amp = 0.0, 1.0
        for cell, cols, grid in lattices:
            fx, fy = x / cell, y / cell
            ix, iy = int(fx), int(fy)
            tx, ty = fx - ix, fy - iy
            tx, ty = tx * tx * (3 - 2 * tx), ty * ty * (3 - 2 * ty)
            a = grid[iy * cols + ix]
            b = grid[iy * cols + ix + 1]
            c = grid[(iy + 1) * cols + ix]
            d = grid[(iy + 1) * cols + ix + 1]
            total += amp * (a + (b - a) * tx + (c - a) * ty +
                            (a - b - c + d) * tx * ty)
            amp *= 0.5
        return total / 1.875

    ink = (0.10, 0.12, 0.18)
    pixels = bytearray(WIDTH * HEIGHT * 3)
    for y in range(HEIGHT):
        for x in range(WIDTH):
            # A plume rising from the lower left and drifting right.
            t = 1.0 - y / HEIGHT
            centre = 160 + 260 * t * t + 40 * math.sin(t * 5.0)
            spread = 25 + 140 * t
            warp = noise(x * 0.9 + 13, y * 0.9) - 0.5
            across = (x - centre + warp * 120) / spread
            plume = math.exp(-across * across) * (0.35 + 0.65 * (1 - t) ** 0.5)
            density = max(0.0, plume * (noise(x, y + 40) * 1.6 - 0.35))
            density = min(1.0, density * 1.8)
            o = (y * WIDTH + x) * 3
            pixels[o:o + 3] = bytes(
                int(round(255 * (1 - density * (1 - c)))) for c in ink)
    return pixels


def main():
    out = os.path.dirname(os.path.abspath(__file__))
    png.write(os.path.join(out, "flare.png"), WIDTH, HEIGHT, 3, flare())
    png.write(os.path.join(out, "smoke-on-white.png"), WIDTH, HEIGHT, 3,
              smoke())


if __name__ == "__main__":
    main()
