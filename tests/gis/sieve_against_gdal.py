"""regiontool split --sieve, then join, against GDAL's sieve filter (what
gdal_sieve runs) on the same masks turned into integer labels: anti-aliased
masks, 4- and 8-connected, one full of ties, and patches that must stay.

usage: sieve_against_gdal.py REGIONTOOL
Exits 77 (skipped) when GDAL's Python bindings are not installed."""

import os
import random
import subprocess
import sys
import tempfile

# Nothing compiled is left beside the tests in the source tree.
sys.dont_write_bytecode = True
# Exits 77 (skipped) without GDAL.
from gis_masks import gdal, np, save_png
TRANSPARENT = (0, 0, 0, 0)


def load_png(path):
    data = gdal.Open(path).ReadAsArray()  # bands, rows, columns
    if data.shape[0] == 3:
        data = np.concatenate([data, np.full((1,) + data.shape[1:], 255, np.uint8)])
    return np.transpose(data, (1, 2, 0))


def anti_aliased(width, height, seeds, rng, lake=True):
    """Regions nearest to random seeds, a transparent lake, and every border
    pixel blended with its opaque neighbours as paint programs do."""
    points = [(rng.randrange(width), rng.randrange(height)) for _ in range(seeds)]
    colours = [(rng.randrange(40, 216), rng.randrange(40, 216), rng.randrange(40, 216), 255) for _ in points]
    flat = np.zeros((height, width, 4), np.uint8)
    for y in range(height):
        for x in range(width):
            nearest = min(range(seeds), key=lambda i: (points[i][0] - x) ** 2 + (points[i][1] - y) ** 2)
            flat[y, x] = colours[nearest]
            if lake and (x - width // 2) ** 2 + (y - height // 2) ** 2 < (min(width, height) // 6) ** 2:
                flat[y, x] = TRANSPARENT
    blended = flat.copy()
    for y in range(height):
        for x in range(width):
            if flat[y, x, 3] == 0:
                continue
            around = [flat[j, i] for j in range(max(0, y - 1), min(height, y + 2))
                      for i in range(max(0, x - 1), min(width, x + 2)) if flat[j, i, 3] != 0]
            if any(tuple(p) != tuple(flat[y, x]) for p in around):
                blended[y, x, :3] = np.mean(np.array(around)[:, :3], axis=0).astype(np.uint8)
    return blended


def noise(width, height, rng):
    """Three colours and transparency at random: patches of one to a few
    pixels, most of them with neighbours of equal size."""
    palette = [(200, 30, 30, 255), (30, 200, 30, 255), (30, 30, 200, 255), TRANSPARENT]
    pixels = np.zeros((height, width, 4), np.uint8)
    for y in range(height):
        for x in range(width):
            pixels[y, x] = palette[rng.choice([0, 0, 1, 1, 2, 2, 3])]
    return pixels


def painted(rows):
    palette = {".": TRANSPARENT, "R": (255, 0, 0, 255), "G": (0, 255, 0, 255), "B": (0, 0, 255, 255),
               "Y": (255, 255, 0, 255), "W": (255, 255, 255, 255)}
    return np.array([[palette[c] for c in row] for row in rows], np.uint8)


def labels_of(pixels, label_of_colour, background):
    """Each pixel's colour as an integer; 0 (GDAL's nodata) for transparent
    and background pixels."""
    height, width, _ = pixels.shape
    labels = np.zeros((height, width), np.int32)
    for y in range(height):
        for x in range(width):
            colour = tuple(int(v) for v in pixels[y, x])
            if colour[3] == 0 or colour == background:
                continue
            labels[y, x] = label_of_colour.setdefault(colour, len(label_of_colour) + 1)
    return labels


def gdal_sieve(labels, threshold, connectedness):
    height, width = labels.shape
    source = gdal.GetDriverByName("MEM").Create("", width, height, 1, gdal.GDT_Int32)
    band = source.GetRasterBand(1)
    band.WriteArray(labels)
    band.SetNoDataValue(0)
    target = gdal.GetDriverByName("MEM").Create("", width, height, 1, gdal.GDT_Int32)
    gdal.SieveFilter(band, band.GetMaskBand(), target.GetRasterBand(1), threshold, connectedness)
    return target.GetRasterBand(1).ReadAsArray()


def check(name, pixels, threshold, diagonal, background, regiontool, work, jobs=1):
    mask = os.path.join(work, name + ".png")
    save_png(pixels, mask)
    label_of_colour = {}
    background_rgba = tuple(background) + (255,) if background else None
    want = gdal_sieve(labels_of(pixels, label_of_colour, background_rgba), threshold, 8 if diagonal else 4)

    out = os.path.join(work, name)
    options = ["--sieve", str(threshold), "--jobs", str(jobs)] + (["--connect-diagonal"] if diagonal else [])
    if background:
        options += ["--background", "#%02x%02x%02x" % background]
    subprocess.run([regiontool, "split", mask, "-o", out] + options, check=True, capture_output=True)
    joined = os.path.join(work, name + "-joined.png")
    subprocess.run([regiontool, "join", out, "-o", joined], check=True, capture_output=True)
    got = labels_of(load_png(joined), label_of_colour, None)
    # A colour the sieve made up would have been given a new label.
    differ = np.argwhere(got != want)
    if len(differ) == 0:
        print("ok: %s (%d colours, %d pixels changed by the sieve)" % (
            name, len(label_of_colour), int(np.count_nonzero(want != labels_of(pixels, {**label_of_colour}, background_rgba)))))
        return True
    y, x = differ[0]
    print("FAIL: %s: %d pixels differ from GDAL's sieve; first at %d,%d: label %d, GDAL %d" % (
        name, len(differ), x, y, got[y, x], want[y, x]))
    return False


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    regiontool = sys.argv[1]
    rng = random.Random(27)
    cases = [
        ("anti-aliased", anti_aliased(48, 40, 7, rng), 10, False, None),
        ("anti-aliased-diagonal", anti_aliased(48, 40, 7, rng), 6, True, None),
        ("anti-aliased-background", anti_aliased(40, 32, 5, rng, lake=False), 8, False, (255, 255, 255)),
        ("ties", noise(24, 24, rng), 3, False, None),
        ("ties-diagonal", noise(24, 24, rng), 4, True, None),
        # Tall enough to be sieved in bands of rows on several threads.
        ("bands", noise(16, 200, rng), 3, False, None, 3),
        ("bands-diagonal", anti_aliased(24, 200, 9, rng), 6, True, None, 3),
        # A patch with no neighbour, two small patches that only touch each
        # other, a small patch touching only the background: all stay. The
        # yellow pixel between two blue patches of 4 goes to the one met
        # first (above before left).
        ("patches-that-stay", painted([
            "R.GGB.WWW",
            "..GBB.WYW",
            "......WWW",
            "BB..BB...",
            "BBYYBB.RR",
        ]), 5, False, (255, 255, 255)),
        # The threshold itself: a patch of exactly 4 pixels stays under a
        # sieve of 4, and the patch of 3 beside it goes into it.
        ("threshold-stays", painted([
            "RRRR",
            "GGG.",
        ]), 4, False, None),
    ]
    with tempfile.TemporaryDirectory() as work:
        results = [check(*case[:5], regiontool, work, *case[5:]) for case in cases]
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
