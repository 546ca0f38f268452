#!/usr/bin/env python3
"""Renders the example plates with the doreza tool and makes the README's
before/after pictures and header pictures in docs/.

usage: examples/make_docs.py PATH/TO/doreza

For each plate: the plate as shot (before), the effect's straight-alpha
output (after), and that output laid over a checkerboard and over a colour
plate, which shows what became transparent.
"""

import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import png  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DOCS = os.path.join(os.path.dirname(HERE), "docs")

# (docs name, options): the header as each host shows it, drawn twice as
# fine; the After Effects one with an update notice.
HEADERS = [
    ("header-ae.png", ["--host", "ae", "--state", "available",
                       "--latest", "1.3.0"]),
    ("header-premiere.png", ["--host", "premiere", "--state", "none"]),
]

SAMPLES = [
    # (plate, docs name, extra options)
    ("flare.png", "sample", []),
    ("smoke-on-white.png", "sample-white", ["--background", "white"]),
]


def checker(x, y):
    return 205 if ((x // 16) + (y // 16)) % 2 == 0 else 150


def dusk(x, y, width, height):
    # A warm-to-blue evening gradient, something an element is laid over.
    t = y / (height - 1)
    s = x / (width - 1)
    return (int(40 + 170 * (1 - t) * (0.6 + 0.4 * s)),
            int(60 + 80 * (1 - t)),
            int(110 + 60 * t))


def over(rgba, width, height, background):
    out = bytearray(width * height * 3)
    for y in range(height):
        for x in range(width):
            i = (y * width + x) * 4
            a = rgba[i + 3] / 255.0
            bg = background(x, y)
            for c in range(3):
                out[(y * width + x) * 3 + c] = int(
                    round(rgba[i + c] * a + bg[c] * (1 - a)))
    return out


def run(tool, args):
    # The tool names the files it writes, some of them in a scratch folder
    # that is gone when this script ends: say only what stays, below.
    done = subprocess.run([tool] + args, stdout=subprocess.DEVNULL)
    if done.returncode != 0:
        sys.exit("%s %s failed with exit status %d"
                 % (tool, args[0], done.returncode))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    tool = sys.argv[1]
    os.makedirs(DOCS, exist_ok=True)
    with tempfile.TemporaryDirectory() as tmp:
        for plate, name, options in SAMPLES:
            source = os.path.join(HERE, plate)
            rendered = os.path.join(tmp, name + ".png")
            run(tool, ["render", source, rendered] + options)
            width, height, before = png.read(source)
            _, _, after = png.read(rendered)
            rgb = bytearray(b for i, b in enumerate(before) if i % 4 != 3)
            png.write(os.path.join(DOCS, name + "-before.png"), width, height,
                      3, rgb)
            png.write(os.path.join(DOCS, name + "-after.png"), width, height,
                      4, after)
            png.write(os.path.join(DOCS, name + "-over-checker.png"), width,
                      height, 3,
                      over(after, width, height,
                           lambda x, y: (checker(x, y),) * 3))
            png.write(os.path.join(DOCS, name + "-over-colour.png"), width,
                      height, 3,
                      over(after, width, height,
                           lambda x, y: dusk(x, y, width, height)))
            print("docs/" + name + "-{before,after,over-checker,over-colour}.png")
    for name, options in HEADERS:
        # A preview: the header of this machine's settings is never drawn
        # into the docs, and nothing is checked or saved.
        run(tool, ["header", os.path.join(DOCS, name), "--scale", "2"]
            + options)
        print("docs/" + name)


if __name__ == "__main__":
    main()
