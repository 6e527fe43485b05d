"""regiontool vector --simplify checked with GDAL's geometry engine (GEOS):
on anti-aliased masks sieved as a user would, and on small masks whose
regions touch at corners and hold holes, every simplified feature is valid,
no two regions overlap, no region loses a patch or a hole, every point is
one of the exact outline's, and every border stays within the tolerance of
the exact one, with and without a world file of oblong pixels.

usage: vector_simplify_against_gdal.py REGIONTOOL
Exits 77 (skipped) when GDAL's Python bindings are not installed."""

import os
import random
import subprocess
import sys
import tempfile

# Nothing compiled is left beside the tests in the source tree.
sys.dont_write_bytecode = True
# Exits 77 (skipped) without GDAL.
from gis_masks import gdal, np, ogr, save_png

PALETTE = {".": (0, 0, 0, 0), "R": (255, 0, 0, 255), "G": (0, 255, 0, 255), "B": (0, 0, 255, 255),
           "Y": (255, 255, 0, 255), "C": (0, 255, 255, 255)}


def painted(rows, scale=1):
    pixels = np.array([[PALETTE[c] for c in row] for row in rows], np.uint8)
    return pixels.repeat(scale, axis=0).repeat(scale, axis=1)


def anti_aliased(width, height, seeds, rng):
    """Regions nearest to random seeds with a transparent lake, a one-pixel
    road and small islands across them, then every pixel beside another
    colour blended with its opaque neighbours as paint programs do: a mask
    that only --sieve makes into regions."""
    points = np.array([(rng.randrange(width), rng.randrange(height)) for _ in range(seeds)])
    colours = np.array([(rng.randrange(40, 216), rng.randrange(40, 216), rng.randrange(40, 216), 255)
                        for _ in range(seeds + 2)], np.uint8)
    ys, xs = np.mgrid[0:height, 0:width]
    nearest = np.argmin((xs[None] - points[:, 0, None, None]) ** 2 + (ys[None] - points[:, 1, None, None]) ** 2, 0)
    flat = colours[nearest]
    # A road two pixels a row, so edge-connected, running down at a slant.
    road = (xs - ys // 2 - width // 4 >= 0) & (xs - ys // 2 - width // 4 < 2)
    flat[road] = colours[seeds]
    for _ in range(6):
        x, y = rng.randrange(width - 6), rng.randrange(height - 6)
        flat[y:y + 5, x:x + 5] = colours[seeds + 1]
    lake = (xs - width * 2 // 3) ** 2 + (ys - height // 2) ** 2 < (min(width, height) // 7) ** 2
    flat[lake] = 0
    opaque = flat[:, :, 3] != 0
    padded = np.pad(flat.astype(np.int32), ((1, 1), (1, 1), (0, 0)))
    total = np.zeros((height, width, 3), np.int32)
    count = np.zeros((height, width), np.int32)
    differs = np.zeros((height, width), bool)
    for dy in range(3):
        for dx in range(3):
            around = padded[dy:dy + height, dx:dx + width]
            there = around[:, :, 3] != 0
            total += around[:, :, :3] * there[:, :, None]
            count += there
            differs |= there & np.any(around != flat, axis=2)
    blended = flat.copy()
    blend = opaque & differs
    blended[blend, :3] = (total[blend] // count[blend][:, None]).astype(np.uint8)
    return blended


def regions_of(path):
    """Each region's geometry (None when null) by its number."""
    source = ogr.Open(path)
    layer = source.GetLayer(0)
    found = {}
    for feature in layer:
        geometry = feature.GetGeometryRef()
        found[feature.GetField("region")] = geometry.Clone() if geometry is not None else None
    return found


def polygons_of(geometry):
    if geometry.GetGeometryType() == ogr.wkbPolygon:
        return [geometry]
    return [geometry.GetGeometryRef(i) for i in range(geometry.GetGeometryCount())]


def vertices_of(geometry):
    points = []
    for polygon in polygons_of(geometry):
        for r in range(polygon.GetGeometryCount()):
            ring = polygon.GetGeometryRef(r)
            points += [ring.GetPoint_2D(i) for i in range(ring.GetPointCount())]
    return points


def shape_of(geometry):
    """How many holes each patch has, sorted: what must survive
    simplification."""
    return sorted(polygon.GetGeometryCount() - 1 for polygon in polygons_of(geometry))


def point(x, y):
    p = ogr.Geometry(ogr.wkbPoint)
    p.AddPoint_2D(x, y)
    return p


def check(regiontool, work, name, pixels, tolerance, options, world):
    mask = os.path.join(work, name + ".png")
    save_png(pixels, mask)
    if world:
        with open(os.path.join(work, name + ".pgw"), "w") as f:
            f.write("\n".join(str(v) for v in world) + "\n")
    exact, simple = os.path.join(work, name + "-exact.geojson"), os.path.join(work, name + "-simple.geojson")
    subprocess.run([regiontool, "vector", mask, "-o", exact] + options, check=True, capture_output=True)
    subprocess.run([regiontool, "vector", mask, "-o", simple, "--simplify", str(tolerance)] + options,
                   check=True, capture_output=True)
    before, after = regions_of(exact), regions_of(simple)
    problems = []
    if sorted(before) != sorted(after):
        problems.append("regions %s, not %s" % (sorted(after), sorted(before)))
    slack = tolerance * 1e-9 + 1e-9
    for region in sorted(before):
        was, now = before[region], after.get(region)
        if was is None or now is None:
            if (was is None) != (now is None):
                problems.append("region %d: null geometry before or after, not both" % region)
            continue
        if not now.IsValid():
            problems.append("region %d is not valid" % region)
            continue
        if shape_of(now) != shape_of(was):
            problems.append("region %d: patches with %s holes, not %s" % (region, shape_of(now), shape_of(was)))
        # Points of its own, and every exact point within the tolerance.
        exact_points = set(vertices_of(was))
        strays = [p for p in vertices_of(now) if p not in exact_points]
        if strays:
            problems.append("region %d: %d points that are not the exact outline's, first %s" %
                            (region, len(strays), strays[0]))
        border, exact_border = now.Boundary(), was.Boundary()
        far = max(border.Distance(point(*p)) for p in exact_points)
        # And the other way: samples along the simplified border near the
        # exact one.
        samples = border.Clone()
        samples.Segmentize(tolerance / 4)
        far_back = max(exact_border.Distance(point(*p)) for p in vertices_of_lines(samples))
        if max(far, far_back) > tolerance + slack:
            problems.append("region %d: border moved by %g, more than %g" % (region, max(far, far_back), tolerance))
    numbers = [r for r in sorted(after) if after[r] is not None and after[r].IsValid()]
    for i, a in enumerate(numbers):
        for b in numbers[i + 1:]:
            if after[a].Intersects(after[b]):
                overlap = area_of(after[a].Intersection(after[b]))
                if overlap > slack:
                    problems.append("regions %d and %d overlap by %g" % (a, b, overlap))
    points_before = sum(len(vertices_of(g)) for g in before.values() if g is not None)
    points_after = sum(len(vertices_of(g)) for g in after.values() if g is not None)
    if points_after >= points_before:
        problems.append("nothing simplified: %d points, %d before" % (points_after, points_before))
    for problem in problems[:10]:
        print("FAIL: %s: %s" % (name, problem))
    if not problems:
        print("ok: %s (%d regions, %d points, %d before)" % (name, len(numbers), points_after, points_before))
    return not problems


def area_of(geometry):
    """The area of what is a surface in what an intersection gave: where
    neighbours meet it is lines and points."""
    if geometry.GetGeometryType() in (ogr.wkbPolygon, ogr.wkbMultiPolygon):
        return geometry.GetArea()
    return sum(area_of(geometry.GetGeometryRef(i)) for i in range(geometry.GetGeometryCount()))


def vertices_of_lines(geometry):
    if geometry.GetGeometryCount() == 0:
        return [geometry.GetPoint_2D(i) for i in range(geometry.GetPointCount())]
    points = []
    for i in range(geometry.GetGeometryCount()):
        points += vertices_of_lines(geometry.GetGeometryRef(i))
    return points


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    regiontool = sys.argv[1]
    rng = random.Random(11)
    # Regions that touch at corners, holes touching shells and each other,
    # a ring round an island, strips a pixel wide: at three pixels a pixel
    # and a tolerance of two, every shortcut could go wrong.
    corners = painted(["RRRRRRRRGG", "R..RRRRGGG", "R..RBBRGGG", "RRRRBBGGYG", "RYYRRGGYYG",
                       "RYRRGGGYGG", "RRRGG.GGGG", "BBBBBBBBBB", "CCCCCCCCCC"], 3)
    nested = painted(["GGGGGGGGGGGG", "GRRRRRRRRRRG", "GR........RG", "GR.BBBBBB.RG", "GR.BYYYYB.RG",
                      "GR.BBBBBB.RG", "GR........RG", "GRRRRRRRRRRG", "GGGGGGGGGGGG"], 2)
    # A step in a long border that a shortcut would cut off, over an island
    # it must not put on the other side.
    step = ["R" * 20] * 2 + ["G" * 10 + "R" * 10] * 6 + ["G" * 10 + "RRRBRRRRRR"] + ["G" * 10 + "R" * 10] + ["G" * 20] * 2
    cases = [
        ("anti-aliased", anti_aliased(160, 120, 9, rng), 2, ["--sieve", "20"], None),
        ("anti-aliased-oblong-pixels", anti_aliased(150, 110, 8, rng), 2, ["--sieve", "20"],
         [0.5, 0, 0, -2, 1000.25, 5000.75]),
        ("anti-aliased-coarse", anti_aliased(120, 120, 7, rng), 6, ["--sieve", "20"], None),
        ("corners-and-holes", corners, 2, [], None),
        ("nested-rings", nested, 5, [], None),
        ("island-beside-a-step", painted(step, 2), 8, [], None),
    ]
    with tempfile.TemporaryDirectory() as work:
        results = [check(regiontool, work, *case) for case in cases]
    return 0 if all(results) else 1


if __name__ == "__main__":
    sys.exit(main())
