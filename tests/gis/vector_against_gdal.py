"""regiontool vector against GDAL: each region's polygons against
gdal.Polygonize of the same mask turned into region numbers, the written
file rasterised back with gdal.Rasterize, with and without a world file;
the user's columns of regions.csv as properties; and the failures.

With --topojson MODULES_DIR it checks the TopoJSON instead, with
topojson-client in Node (installed by tests/web/install-modules into
MODULES_DIR): feature() gives the GeoJSON, neighbors() gives the pairs of
regiontool neighbours, and no border is written twice.

usage: vector_against_gdal.py REGIONTOOL [--topojson MODULES_DIR]
Exits 77 (skipped) when GDAL's Python bindings are not installed."""

import csv
import json
import os
import random
import subprocess
import sys
import tempfile

# Nothing compiled is left beside the tests in the source tree.
sys.dont_write_bytecode = True
# Exits 77 (skipped) without GDAL.
from gis_masks import gdal, np, ogr, save_png
HERE = os.path.dirname(os.path.abspath(__file__))
NONE = -1  # the label of pixels of no region; regions are numbered from 0

PALETTE = {
    ".": (0, 0, 0, 0), "t": (0, 255, 0, 0),  # transparent, whatever the colour under it
    "R": (255, 0, 0, 255), "G": (0, 255, 0, 255), "B": (0, 0, 255, 255), "Y": (255, 255, 0, 255),
    "C": (0, 255, 255, 255), "M": (255, 0, 255, 255), "K": (0, 0, 0, 255), "O": (255, 128, 0, 255),
    "P": (128, 0, 128, 255), "W": (255, 255, 255, 255), "h": (255, 0, 0, 128),
}


def painted(rows):
    return np.array([[PALETTE[c] for c in row] for row in rows], np.uint8)


def noise(width, height, letters, rng):
    return painted(["".join(rng.choice(letters) for _ in range(width)) for _ in range(height)])


def checkerboard(width, height, letters):
    return painted(["".join(letters[(x + y) % 2] if len(letters) == 2 else
                            letters[0] if (x + y) % 2 else letters[1 + x % 2] for x in range(width))
                    for y in range(height)])


# (name, pixels, background): small masks, each for a way outlines meet.
CASES = [
    ("holes", painted(["RRRRRR", "RGRB.R", "RRRRRR", "R...RR", "RRRRRR"]), None),
    ("island-in-hole", painted(["RRRRRRR", "R.....R", "R.RRR.R", "R.RGR.R", "R.RRR.R", "R.....R", "RRRRRRR"]), None),
    ("several-patches", painted(["RR.GG", "RR.G.", "...RR", "B..RR", "GG.RB"]), None),
    # The region touches itself at a corner; its hole reaches the outside there.
    ("self-corner", painted(["RRR", "R.R", "RR."]), None),
    ("hole-touches-shell", painted([".RRR", "R.RR", "RRRR"]), None),
    ("holes-touch", painted(["RRRR", "R.RR", "RR.R", "RRRR"]), None),
    ("filled-holes-touch", painted(["RRRR", "RGRR", "RRBR", "RRRR"]), None),
    ("chain-of-holes", painted(["RRRRRR", "R.RRRR", "RR.RRR", "RRR.RR", "RRRR.R", "RRRRRR"]), None),
    # A hole touching two others and the outside, all at corners.
    ("hole-corners-everywhere", painted(["RRRR.", "R.R.R", "RR.RR", "R.R.R", ".RRRR"]), None),
    ("checkerboard", checkerboard(5, 5, "RG"), None),
    ("checkerboard-transparent", checkerboard(4, 5, "R."), None),
    ("checkerboard-three", checkerboard(6, 6, "RGB"), None),
    ("map-edges", painted(["RGGGR", "GBBBG", "RGGGR"]), None),
    ("one-pixel-map", painted(["R"]), None),
    ("one-pixel-regions", painted(["RGB", "YCM", "KOP"]), None),
    ("one-pixel-among-others", painted(["GGG", "GRG", "GGG"]), None),
    ("one-row", painted(["RRGRB.R"]), None),
    ("background", painted(["WWWWW", "WRRWt", "WRWGW", "WWGGW", "tWWWR"]), (255, 255, 255)),
    ("half-transparent", painted(["hhR", "hRR", ".h."]), None),
    ("nothing", painted(["..", "t."]), None),
    ("noise", noise(12, 10, "RGB.", random.Random(5)), None),
    ("noise-many-colours", noise(16, 16, "RGBYC.W", random.Random(8)), (255, 255, 255)),
    # Tall enough that the corners where borders meet are found in bands of
    # rows on several threads (--jobs 3 below).
    ("bands", noise(10, 200, "RGB.", random.Random(11)), None),
]

# World files as GDAL reads them: pixel sizes, then the centre of the top-left
# pixel. One flips y as maps usually do, one flips x; both are written
# backward so that shells stay counterclockwise.
WORLDS = [
    None,
    ("pgw", 0.5, -2.0, 1000.25, 2000.75),
    ("wld", -0.25, 4.0, -50.5, 10.0),
]


def write_world(mask, world):
    extension, size_x, size_y, centre_x, centre_y = world
    with open(os.path.splitext(mask)[0] + "." + extension, "w") as f:
        f.write("%r\n0\n0\n%r\n%r\n%r\n" % (size_x, size_y, centre_x, centre_y))
    return (centre_x - size_x / 2, size_x, 0.0, centre_y - size_y / 2, 0.0, size_y)


def labels_of(pixels, background):
    """Region numbers as split gives them: each colour in the order its first
    pixel comes in reading order, from 0; NONE for transparent and
    background pixels. Also each region's colour."""
    height, width, _ = pixels.shape
    labels = np.full((height, width), NONE, np.int32)
    colours = {}
    for y in range(height):
        for x in range(width):
            colour = tuple(int(v) for v in pixels[y, x])
            if colour[3] == 0 or (background and colour == tuple(background) + (255,)):
                continue
            labels[y, x] = colours.setdefault(colour, len(colours))
    return labels, sorted(colours, key=colours.get)


def colour_text(colour):
    return "#" + "".join("%02x" % v for v in (colour[:3] if colour[3:] in ((), (255,)) else colour))


def label_raster(labels, geotransform):
    height, width = labels.shape
    raster = gdal.GetDriverByName("MEM").Create("", width, height, 1, gdal.GDT_Int32)
    raster.SetGeoTransform(geotransform)
    band = raster.GetRasterBand(1)
    band.WriteArray(labels)
    band.SetNoDataValue(NONE)
    return raster


def gdal_patches(labels, geotransform):
    """Each region's 4-connected patches as gdal.Polygonize traces them."""
    raster = label_raster(labels, geotransform)
    source = ogr.GetDriverByName("Memory").CreateDataSource("")  # the layer dies with it
    layer = source.CreateLayer("patches")
    layer.CreateField(ogr.FieldDefn("region", ogr.OFTInteger))
    band = raster.GetRasterBand(1)
    gdal.Polygonize(band, band.GetMaskBand(), layer, 0)
    patches = {}
    for feature in layer:
        patches.setdefault(feature.GetField("region"), []).append(feature.GetGeometryRef().Clone())
    return patches


def union(polygons):
    collection = ogr.Geometry(ogr.wkbMultiPolygon)
    for polygon in polygons:
        collection.AddGeometry(polygon)
    return collection.UnionCascaded()


def signed_area(ring):
    return sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1) in zip(ring, ring[1:])) / 2


def polygons_of(geometry):
    return [geometry["coordinates"]] if geometry["type"] == "Polygon" else geometry["coordinates"]


def run(regiontool, *args):
    return subprocess.run([regiontool] + [str(a) for a in args], capture_output=True)


def mask_options(background):
    return ["--background", colour_text(background)] if background else []


def check_case(name, pixels, background, world, regiontool, work):
    """The written regions against GDAL's, and rasterised back."""
    label = name + ("" if world is None else "+" + world[0])
    folder = os.path.join(work, label)
    os.mkdir(folder)
    mask = os.path.join(folder, "mask.png")
    save_png(pixels, mask)
    expected_transform = (0.0, 1.0, 0.0, 0.0, 0.0, 1.0) if world is None else write_world(mask, world)
    # The test's own footing: GDAL places the mask where we think it does.
    geotransform = gdal.Open(mask).GetGeoTransform()
    assert tuple(geotransform) == expected_transform, (geotransform, expected_transform)
    out = os.path.join(folder, "out.geojson")
    done = run(regiontool, "vector", mask, "-o", out, "--jobs", 3, *mask_options(background))
    if done.returncode != 0:
        return ["%s: exit %d: %s" % (label, done.returncode, done.stderr.decode(errors="replace").strip())]
    with open(out, encoding="utf-8") as f:
        written = json.load(f)

    labels, colours = labels_of(pixels, background)
    patches = gdal_patches(labels, geotransform)
    pixel_area = abs(geotransform[1] * geotransform[5])
    problems = []
    features = written["features"]
    if [f["id"] for f in features] != list(range(len(colours))):
        problems.append("ids %s, want 0 to %d" % ([f["id"] for f in features], len(colours) - 1))
    for feature in features:
        region = feature["id"]
        where = "%s: region %s" % (label, region)
        if region not in range(len(colours)):
            continue
        want_properties = {"region": region, "colour": colour_text(colours[region])}
        if feature["properties"] != want_properties:
            problems.append("%s: properties %s, want %s" % (where, feature["properties"], want_properties))
        if feature["geometry"] is None:
            problems.append("%s: no geometry" % where)
            continue
        geometry = ogr.CreateGeometryFromJson(json.dumps(feature["geometry"]))
        if not geometry.IsValid():
            problems.append("%s: invalid: %s" % (where, geometry.ExportToWkt()))
            continue
        want = union(patches[region])
        difference = geometry.SymDifference(want).GetArea()
        if difference != 0:
            problems.append("%s: differs from GDAL's by an area of %g:\n  written %s\n  GDAL    %s" % (
                where, difference, geometry.ExportToWkt(), want.ExportToWkt()))
        if geometry.GetArea() != np.count_nonzero(labels == region) * pixel_area:
            problems.append("%s: area %g for %d pixels" % (where, geometry.GetArea(), np.count_nonzero(labels == region)))
        polygons = polygons_of(feature["geometry"])
        if len(polygons) != len(patches[region]):
            problems.append("%s: %d polygons for %d patches" % (where, len(polygons), len(patches[region])))
        for polygon in polygons:
            if signed_area(polygon[0]) <= 0 or any(signed_area(hole) >= 0 for hole in polygon[1:]):
                problems.append("%s: a shell clockwise or a hole counterclockwise: %s" % (where, polygon))

    # Back to pixels by their centres, as GDAL burns polygons.
    height, width = labels.shape
    raster = gdal.GetDriverByName("MEM").Create("", width, height, 1, gdal.GDT_Int32)
    raster.SetGeoTransform(geotransform)
    raster.GetRasterBand(1).Fill(NONE)
    if features:  # a layer with no features has no field to burn
        # GeoJSON is taken as WGS 84; the raster says so too, moving nothing.
        source = gdal.OpenEx(out, gdal.OF_VECTOR)
        raster.SetSpatialRef(source.GetLayer().GetSpatialRef())
        gdal.Rasterize(raster, source, attribute="region")
    back = raster.GetRasterBand(1).ReadAsArray()
    differ = np.argwhere(back != labels)
    if len(differ):
        y, x = differ[0]
        problems.append("%s: rasterised, %d pixels differ; first at %d,%d: %d, want %d" % (
            label, len(differ), x, y, back[y, x], labels[y, x]))
    return problems


def check_properties(regiontool, work):
    """The user's columns of regions.csv, byte for byte, as JSON strings."""
    folder = os.path.join(work, "properties")
    os.mkdir(folder)
    mask = os.path.join(folder, "mask.png")
    save_png(painted(["RRG", "B.G"]), mask)
    directory = os.path.join(folder, "map")
    done = run(regiontool, "split", mask, "-o", directory)
    if done.returncode != 0:
        return ["split: " + done.stderr.decode(errors="replace").strip()]
    table = os.path.join(directory, "regions.csv")
    with open(table, newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f))
    # The user's columns as the bytes in the file: quotes, commas, line
    # breaks, control characters, non-ASCII text, and bytes that are no UTF-8
    # (each to come out as U+FFFD).
    extra_header = [b"name", b'say "hi", then go', "Bevölkerung".encode()]
    extra = [
        [b'Ain "Al" Qasr', b"one, two\nthree\n", "Zürich – 東京 🗺".encode()],
        [b"tab\there and \x01", b"", "back\\slash \u2028".encode()],
        [b"caf\xe9", b"\xff\x80ok", b"plain"],
    ]
    with open(table, "wb") as f:
        for row in [[field.encode() for field in rows[0]] + extra_header] + [
                [field.encode() for field in row] + values for row, values in zip(rows[1:], extra)]:
            f.write(b",".join(b'"' + field.replace(b'"', b'""') + b'"' for field in row) + b"\n")
    out = os.path.join(folder, "f.geojson")
    done = run(regiontool, "vector", directory, "-o", out)
    if done.returncode != 0:
        return ["vector of a map directory: " + done.stderr.decode(errors="replace").strip()]
    with open(out, "rb") as f:
        data = f.read()
    try:
        features = json.loads(data.decode("utf-8"))["features"]
    except (UnicodeDecodeError, ValueError) as error:
        return ["properties: not UTF-8 JSON: %s" % error]
    problems = []
    for feature, values in zip(features, extra):
        want = {"region": feature["id"], "colour": rows[1 + feature["id"]][1]}
        for name, value in zip(extra_header, values):
            want[name.decode()] = value.decode("utf-8", errors="replace")
        if feature["properties"] != want:
            problems.append("properties of region %s: %r, want %r" % (feature["id"], feature["properties"], want))
        if list(feature["properties"]) != list(want):
            problems.append("properties of region %s in the order %s" % (feature["id"], list(feature["properties"])))
    if len(features) != len(extra):
        problems.append("%d features for %d regions" % (len(features), len(extra)))
    return problems


def check_failures(regiontool, work):
    """Each failure: one line naming the file, and nothing left behind."""
    folder = os.path.join(work, "failures")
    os.mkdir(folder)
    mask = os.path.join(folder, "mask.png")
    save_png(painted(["RG", "BR"]), mask)
    not_png = os.path.join(folder, "not-a-mask.png")
    with open(not_png, "w") as f:
        f.write("not a PNG\n")
    worlds = {}
    for name, text in [("five-numbers", "1\n0\n0\n-1\n10\n"), ("not-numbers", "1\n0\n0\n-1\nten\n20\n"),
                       ("rotated", "1\n0.5\n0\n-1\n10\n20\n"), ("sheared", "1\n0\n-0.25\n-1\n10\n20\n")]:
        worlds[name] = os.path.join(folder, name + ".wld")
        with open(worlds[name], "w") as f:
            f.write(text)
    rotated_beside = os.path.join(folder, "rotated")
    os.mkdir(rotated_beside)
    rotated_mask = os.path.join(rotated_beside, "mask.png")
    save_png(painted(["RG", "BR"]), rotated_mask)
    with open(os.path.join(rotated_beside, "mask.pgw"), "w") as f:
        f.write("1\n0\n0.5\n-1\n10\n20\n")

    # (what, arguments before -o, output's name, status, the file named)
    cases = [
        ("unreadable mask", [not_png], "out.geojson", 1, not_png),
        ("missing mask", [os.path.join(folder, "missing.png")], "out.geojson", 1, "missing.png"),
        ("world file of five numbers", [mask, "--world", worlds["five-numbers"]], "out.topojson", 1,
         worlds["five-numbers"]),
        ("world file with a word", [mask, "--world", worlds["not-numbers"]], "out.geojson", 1, worlds["not-numbers"]),
        ("rotated world file", [mask, "--world", worlds["rotated"]], "out.geojson", 1, worlds["rotated"]),
        ("sheared world file", [mask, "--world", worlds["sheared"]], "out.topojson", 1, worlds["sheared"]),
        ("rotated world file beside the mask", [rotated_mask], "out.geojson", 1, "mask.pgw"),
        ("too many regions", [mask, "--max-regions", "2"], "out.geojson", 1, mask),
        ("unknown extension", [mask], "out.shp", 2, "out.shp"),
    ]
    problems = []
    for what, arguments, output, status, named in cases:
        outputs = os.path.join(folder, "out-" + what.replace(" ", "-"))
        os.mkdir(outputs)
        done = run(regiontool, "vector", *arguments, "-o", os.path.join(outputs, output))
        stderr = done.stderr.decode(errors="replace")
        lines = stderr.splitlines()
        if done.returncode != status:
            problems.append("%s: exit %d, want %d: %s" % (what, done.returncode, status, stderr.strip()))
        elif status == 1 and (len(lines) != 1 or named not in lines[0]):
            problems.append("%s: stderr is not one line naming %s: %r" % (what, named, stderr))
        elif status == 2 and (named not in stderr or "usage: regiontool vector" not in stderr):
            problems.append("%s: no usage naming %s: %r" % (what, named, stderr))
        if os.listdir(outputs):
            problems.append("%s: left %s" % (what, os.listdir(outputs)))
    return problems


def check_topojson(regiontool, modules, work):
    """Every case's TopoJSON through topojson-client in Node."""
    install = subprocess.run([os.path.join(HERE, "..", "web", "install-modules"), modules])
    if install.returncode != 0:
        return ["cannot install topojson-client into %s" % modules]
    triples = []
    for name, pixels, background in CASES:
        for world in WORLDS[:2]:
            label = name + ("" if world is None else "+" + world[0])
            folder = os.path.join(work, label)
            os.mkdir(folder)
            mask = os.path.join(folder, "mask.png")
            save_png(pixels, mask)
            if world:
                write_world(mask, world)
            files = [os.path.join(folder, "out.topojson"), os.path.join(folder, "out.geojson"),
                     os.path.join(folder, "neighbours.csv")]
            for command in (["vector", mask, "-o", files[0], "--jobs", "3"], ["vector", mask, "-o", files[1]],
                            ["neighbours", mask, "-o", files[2]]):
                done = run(regiontool, *command, *mask_options(background))
                if done.returncode != 0:
                    return ["%s: %s: %s" % (label, command[0], done.stderr.decode(errors="replace").strip())]
            triples += [label] + files
    env = dict(os.environ, NODE_PATH=os.path.join(modules, "node_modules"))
    done = subprocess.run(["node", os.path.join(HERE, "topojson_check.js")] + triples, env=env)
    return [] if done.returncode == 0 else ["topojson_check.js failed"]


def main():
    arguments = sys.argv[1:]
    if len(arguments) not in (1, 3) or (len(arguments) == 3 and arguments[1] != "--topojson"):
        print(__doc__)
        return 2
    regiontool = arguments[0]
    with tempfile.TemporaryDirectory() as work:
        if len(arguments) == 3:
            problems = check_topojson(regiontool, arguments[2], work)
        else:
            problems = []
            for name, pixels, background in CASES:
                for world in WORLDS:
                    found = check_case(name, pixels, background, world, regiontool, work)
                    print("%s: %s%s" % ("FAIL" if found else "ok", name, "" if world is None else " with ." + world[0]))
                    problems += found
            for check in (check_properties, check_failures):
                found = check(regiontool, work)
                print("%s: %s" % ("FAIL" if found else "ok", check.__name__.replace("check_", "")))
                problems += found
    for problem in problems:
        print("FAIL: " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
