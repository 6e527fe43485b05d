"""regiontool split of GIS data against GDAL: for a table of small sources
(GeoJSON, Shapefile with a Latin-1 .cpg, GeoPackage), each region's pixels
are gdal_rasterize's burn of its feature on the same grid (later features
covering earlier ones); the attributes come out in regions.csv as written;
bad input gets one line naming the file and leaves nothing; --number keeps
numbers through an edit of the source.

usage: split_gis_against_gdal.py REGIONTOOL
Exits 77 (skipped) when GDAL's Python bindings are not installed."""

import csv
import io
import os
import shutil
import subprocess
import sys
import tempfile

# Nothing compiled is left beside the tests in the source tree.
sys.dont_write_bytecode = True
# Exits 77 (skipped) without GDAL.
from gis_masks import gdal, np, ogr, save_png  # noqa: E402
from osgeo import osr  # noqa: E402

REGIONTOOL = sys.argv[1]
FAILURES = []


def check(ok, what):
    if not ok:
        FAILURES.append(what)
        print("FAIL: " + what)


def run(*args):
    return subprocess.run([REGIONTOOL, *args], capture_output=True, text=True)


def square(x0, y0, x1, y1):
    return [(x0, y0), (x1, y0), (x1, y1), (x0, y1), (x0, y0)]


def polygon_wkt(*rings):
    return "POLYGON(" + ",".join("(" + ",".join(f"{x} {y}" for x, y in ring) + ")" for ring in rings) + ")"


def write_layer(path, driver, features, fields=(), epsg=None, options=(), name="shapes"):
    """features: (wkt or None, {field: value}) in layer order. Fields: (name, ogr type)."""
    if os.path.exists(path):
        gdal.GetDriverByName(driver).Delete(path)
    source = ogr.GetDriverByName(driver).CreateDataSource(path)
    crs = None
    if epsg:
        crs = osr.SpatialReference()
        crs.ImportFromEPSG(epsg)
    layer = source.CreateLayer(name, crs, ogr.wkbUnknown if driver != "ESRI Shapefile" else ogr.wkbPolygon,
                               list(options))
    for field, kind in fields:
        layer.CreateField(ogr.FieldDefn(field, kind))
    for wkt, values in features:
        feature = ogr.Feature(layer.GetLayerDefn())
        if wkt:
            feature.SetGeometry(ogr.CreateGeometryFromWkt(wkt))
        for field, value in values.items():
            if value is None:
                feature.SetFieldNull(field)
            else:
                feature.SetField(field, value)
        layer.CreateFeature(feature)
    # The layer before its source: GDAL's bindings crash the other way round.
    feature = layer = None
    source = None


def read_labels(directory, work):
    """The map's labels (region number per pixel, -1 for none), through join."""
    mask = os.path.join(work, "joined.png")
    result = run("join", directory, "-o", mask, "--force")
    check(result.returncode == 0, "join " + directory + ": " + result.stderr)
    pixels = np.transpose(gdal.Open(mask).ReadAsArray(), (1, 2, 0)).astype(np.int64)
    with open(os.path.join(directory, "regions.csv"), encoding="utf-8", newline="") as table:
        rows = list(csv.DictReader(table))
    labels = np.full(pixels.shape[:2], -1, np.int64)
    word = (pixels[:, :, 0] << 24) | (pixels[:, :, 1] << 16) | (pixels[:, :, 2] << 8) | pixels[:, :, 3]
    for row in rows:
        colour = int(row["colour"][1:], 16)
        labels[word == ((colour << 8) | 255)] = int(row["region"])
    return labels, rows


def grid_of(directory, labels):
    with open(os.path.join(directory, "regions.wld")) as world:
        sx, _, _, sy, cx, cy = (float(line) for line in world.read().split())
    height, width = labels.shape
    minx, maxy = cx - sx / 2, cy - sy / 2
    return width, height, (minx, maxy + sy * height, minx + sx * width, maxy)


def oracle(source, layer, numbers, width, height, bounds, t_srs=None, all_touched=False, where=None):
    """gdal_rasterize's burn of every feature's number (layer order, later
    wins) on the grid, -1 where none: after ogr2ogr reprojects, as a user does."""
    memory = "/vsimem/oracle.gpkg"
    translate = dict(format="GPKG", layerName="burn", layers=[layer], geometryType="PROMOTE_TO_MULTI")
    if t_srs:
        translate["dstSRS"] = t_srs
    if where:
        translate["where"] = where
    gdal.VectorTranslate(memory, source, **translate)
    copy = ogr.Open(memory, 1)
    burn = copy.GetLayer(0)
    burn.CreateField(ogr.FieldDefn("burn_number", ogr.OFTInteger64))
    features = [f for f in burn]
    for feature, number in zip(features, numbers):
        feature.SetField("burn_number", number + 1)
        burn.SetFeature(feature)
    feature = features = burn = None
    copy = None
    raster = gdal.Rasterize("/vsimem/oracle.tif", memory, format="GTiff", outputType=gdal.GDT_UInt32,
                            width=width, height=height, outputBounds=bounds, attribute="burn_number",
                            allTouched=all_touched, initValues=[0])
    labels = raster.ReadAsArray().astype(np.int64) - 1
    raster = None
    gdal.Unlink("/vsimem/oracle.tif")
    gdal.Unlink(memory)
    return labels


def exact_cases(work):
    """Each region's pixels against gdal_rasterize, source by source."""
    holes = polygon_wkt(square(0, 0, 10, 10), square(3, 3, 6, 6))
    island = "MULTIPOLYGON(((4 4,5 4,5 5,4 5,4 4)),((12 1,14 1,14 3,12 3,12 1)))"
    overlap = polygon_wkt(square(5, 5, 15, 15))
    tiny = polygon_wkt([(12.1, 7.1), (12.2, 7.1), (12.2, 7.2), (12.1, 7.1)])
    edges = polygon_wkt(square(2, 11, 5, 14))  # on pixel edges of a 15 x 15 grid over 0..15
    bowtie = polygon_wkt([(0, 11), (2, 15), (2, 11), (0, 15), (0, 11)])
    features = [(holes, {}), (island, {}), (overlap, {}), (tiny, {}), (edges, {}), (bowtie, {})]
    # Geographic polygons around the Rockies, for --t-srs.
    lonlat = [(polygon_wkt(square(-110, 40, -104, 45)), {}),
              (polygon_wkt([(-107, 38), (-100, 38), (-100, 43), (-107, 38)]), {})]
    table = []
    for driver, suffix in [("GeoJSON", ".geojson"), ("ESRI Shapefile", ".shp"), ("GPKG", ".gpkg")]:
        path = os.path.join(work, "shapes" + suffix)
        write_layer(path, driver, features, [("name", ogr.OFTString)], epsg=3857)
        table.append((driver + " on 15 x 15", path, ["--width", "15", "--extent", "0,0,15,15"], {}))
        table.append((driver + " --all-touched", path, ["--width", "30", "--extent", "0,0,15,15",
                                                        "--all-touched"], {"all_touched": True}))
    table.append(("GPKG --where", os.path.join(work, "shapes.gpkg"),
                  ["--width", "15", "--extent", "0,0,15,15", "--where", "fid > 2"], {"where": "fid > 2"}))
    path = os.path.join(work, "lonlat.geojson")
    write_layer(path, "GeoJSON", lonlat, epsg=4326)
    table.append(("geographic with --t-srs", path, ["--width", "40", "--t-srs", "EPSG:5070"],
                  {"t_srs": "EPSG:5070"}))
    table.append(("geographic as it stands", path, ["--resolution", "0.25"], {}))

    for name, source, args, how in table:
        out = os.path.join(work, "exact")
        shutil.rmtree(out, ignore_errors=True)
        result = run("split", source, "-o", out, *args)
        check(result.returncode == 0, f"{name}: split failed: {result.stderr}")
        if result.returncode != 0:
            continue
        labels, rows = read_labels(out, work)
        width, height, bounds = grid_of(out, labels)
        numbers = [int(row["region"]) for row in rows]
        opened = ogr.Open(source)
        layer = opened.GetLayer(0).GetName()
        if "where" in how:
            opened.GetLayer(0).SetAttributeFilter(how["where"])
        feature_count = opened.GetLayer(0).GetFeatureCount()
        opened = None
        expected = oracle(source, layer, numbers, width, height, bounds, **how)
        differ = int(np.count_nonzero(labels != expected))
        check(differ == 0, f"{name}: {differ} pixels differ from gdal_rasterize")
        # Every feature has its row; one that owns no pixel is named.
        check(len(rows) == feature_count, f"{name}: {len(rows)} rows, not {feature_count}")
        for row in rows:
            owned = int(np.count_nonzero(labels == int(row["region"])))
            check(int(row["pixels"]) == owned, f"{name}: region {row['region']} says {row['pixels']} pixels, has {owned}")
        if "tiny" not in name and "15 x 15" in name:
            check("no pixel at this size" in result.stdout and "region 3 FID" in result.stdout,
                  f"{name}: the tiny feature is not named: {result.stdout}")
            check("1 invalid geometry" in result.stdout, f"{name}: the bowtie is not counted: {result.stdout}")
            check("claimed by more than one feature" in result.stdout, f"{name}: no overlap count: {result.stdout}")
        if "--t-srs" in args:
            with open(os.path.join(out, "regions.prj")) as prj:
                crs = osr.SpatialReference(prj.read())
            check(crs.GetAuthorityCode(None) == "5070", f"{name}: regions.prj is not EPSG:5070")
        if "as it stands" in name:
            check("is geographic" in result.stdout, f"{name}: no line about plain longitude and latitude")


def attribute_case(work):
    """Text, integers, reals, dates and nulls come out as written."""
    texts = ['say "hi", then leave', "two\nlines", "Zürich – 東京", ""]
    reals = [0.1, 1e-07, 123456.789, None]
    fields = [("name", ogr.OFTString), ("count", ogr.OFTInteger64), ("share", ogr.OFTReal),
              ("founded", ogr.OFTDate), ("stamp", ogr.OFTDateTime)]
    features = []
    for i, (text, real) in enumerate(zip(texts, reals)):
        values = {"name": text if text else None, "count": -(10 ** 12) * i, "share": real,
                  "founded": "1291-08-01" if i == 0 else None,
                  "stamp": "2024-05-01T13:45:07Z" if i == 1 else None}
        features.append((polygon_wkt(square(i, 0, i + 1, 1)), values))
    expected = [
        {"name": texts[0], "count": "0", "share": "0.1", "founded": "1291-08-01", "stamp": ""},
        {"name": texts[1], "count": "-1000000000000", "share": "1e-07", "founded": "", "stamp": "2024-05-01T13:45:07Z"},
        {"name": texts[2], "count": "-2000000000000", "share": "123456.789", "founded": "", "stamp": ""},
        {"name": "", "count": "-3000000000000", "share": "", "founded": "", "stamp": ""},
    ]
    # A feature without geometry keeps its row; a point gets none.
    features.append((None, {"name": "no geometry"}))
    features.append(("POINT(0.5 0.5)", {"name": "a point"}))
    expected.append({"name": "no geometry", "count": "", "share": "", "founded": "", "stamp": ""})
    for driver, suffix in [("GPKG", ".gpkg"), ("GeoJSON", ".geojson")]:
        path = os.path.join(work, "attributes" + suffix)
        write_layer(path, driver, features, fields, epsg=3857)
        out = os.path.join(work, "attributes")
        shutil.rmtree(out, ignore_errors=True)
        result = run("split", path, "-o", out, "--width", "4")
        check(result.returncode == 0, f"attributes {driver}: {result.stderr}")
        with open(os.path.join(out, "regions.csv"), encoding="utf-8", newline="") as table:
            rows = list(csv.DictReader(table))
        check(len(rows) == len(expected), f"attributes {driver}: {len(rows)} rows")
        for row, want in zip(rows, expected):
            got = {key: row[key] for key in want}
            check(got == want, f"attributes {driver}: {got} is not {want}")
        check(rows[-1]["pixels"] == "0" and rows[-1]["x"] == "", f"attributes {driver}: no geometry but placed")
        check("1 point or line feature left out" in result.stdout, f"attributes {driver}: {result.stdout}")
        check("region 4 FID" in result.stdout, f"attributes {driver}: the feature without geometry is not named")

    # A Shapefile in Latin-1, as its .cpg says: UTF-8 in the table.
    path = os.path.join(work, "latin1.shp")
    write_layer(path, "ESRI Shapefile", [(polygon_wkt(square(0, 0, 1, 1)), {"name": "Zürich"})],
                [("name", ogr.OFTString)], options=["ENCODING=ISO-8859-1"])
    with open(os.path.join(work, "latin1.dbf"), "rb") as dbf:
        check("Zürich".encode("latin-1") in dbf.read(), "the .dbf is not in Latin-1")
    out = os.path.join(work, "latin1")
    result = run("split", path, "-o", out, "--width", "2")
    check(result.returncode == 0, f"latin1: {result.stderr}")
    with open(os.path.join(out, "regions.csv"), encoding="utf-8", newline="") as table:
        check(list(csv.DictReader(table))[0]["name"] == "Zürich", "latin1: the name is not Zürich in UTF-8")


def failure_cases(work):
    """One line naming the file, status 1, nothing written."""
    good = os.path.join(work, "good.gpkg")
    write_layer(good, "GPKG", [(polygon_wkt(square(0, 0, 2, 2)), {"code": 1, "label": "one"})],
                [("code", ogr.OFTInteger), ("label", ogr.OFTString)], epsg=3857, name="first")
    source = ogr.Open(good, 1)
    source.CreateLayer("second", None, ogr.wkbPolygon)
    source = None
    nodbf = os.path.join(work, "nodbf.shp")
    write_layer(nodbf, "ESRI Shapefile", [(polygon_wkt(square(0, 0, 1, 1)), {})])
    os.remove(os.path.join(work, "nodbf.dbf"))
    cut = os.path.join(work, "cut.gpkg")
    with open(good, "rb") as whole, open(cut, "wb") as part:
        part.write(whole.read()[:4096])
    dup = os.path.join(work, "dup.geojson")
    write_layer(dup, "GeoJSON", [(polygon_wkt(square(0, 0, 1, 1)), {"code": 4}),
                                 (polygon_wkt(square(1, 0, 2, 1)), {"code": 4})], [("code", ogr.OFTInteger)])
    negative = os.path.join(work, "negative.geojson")
    write_layer(negative, "GeoJSON", [(polygon_wkt(square(0, 0, 1, 1)), {"code": -3})], [("code", ogr.OFTInteger)])
    nulls = os.path.join(work, "nulls.gpkg")
    write_layer(nulls, "GPKG", [(polygon_wkt(square(0, 0, 1, 1)), {"code": None})], [("code", ogr.OFTInteger)])
    fixed = os.path.join(work, "fixed.geojson")
    write_layer(fixed, "GeoJSON", [(polygon_wkt(square(0, 0, 1, 1)), {"colour": "red"})], [("colour", ogr.OFTString)])
    line = os.path.join(work, "line.geojson")
    write_layer(line, "GeoJSON", [("LINESTRING(0 0,1 1)", {})])
    out = os.path.join(work, "failed")
    cases = [
        ("no .dbf", [nodbf, "--width", "4"], ["nodbf.shp", "nodbf.dbf"]),
        ("cut GeoPackage", [cut, "--width", "4"], ["cut.gpkg"]),
        ("several layers", [good, "--width", "4"], ["good.gpkg", "first", "second", "--layer"]),
        ("unknown layer", [good, "--width", "4", "--layer", "third"], ["good.gpkg", "third"]),
        ("bad --where", [good, "--width", "4", "--layer", "first", "--where", "code =="], ["good.gpkg", "--where"]),
        ("unusable CRS", [good, "--width", "4", "--layer", "first", "--t-srs", "EPSG:999999"], ["good.gpkg", "--t-srs"]),
        ("extent without area", [good, "--width", "4", "--layer", "first", "--extent", "0,0,0,4"], ["good.gpkg", "no area"]),
        ("extent not finite", [good, "--width", "4", "--layer", "first", "--extent", "0,0,inf,4"], ["good.gpkg", "not finite"]),
        ("too large", [good, "--width", "20000", "--height", "20000", "--layer", "first"], ["good.gpkg", "268,435,456"]),
        ("duplicate number", [dup, "--width", "4", "--number", "code"], ["dup.geojson", "FID 1", "FID 0"]),
        ("negative number", [negative, "--width", "4", "--number", "code"], ["negative.geojson", "FID 0", "-3"]),
        ("null number", [nulls, "--width", "4", "--number", "code"], ["nulls.gpkg", "FID 1"]),
        ("number over --max-regions", [dup, "--width", "4", "--number", "code", "--max-regions", "3"],
         ["dup.geojson", "FID 0", "--max-regions"]),
        ("not an integer field", [good, "--width", "4", "--layer", "first", "--number", "label"],
         ["good.gpkg", "label", "String"]),
        ("no such field", [good, "--width", "4", "--layer", "first", "--number", "fips"], ["good.gpkg", "fips"]),
        ("a fixed column's name", [fixed, "--width", "4"], ["fixed.geojson", "colour"]),
        ("no polygons", [line, "--width", "4"], ["line.geojson", "no polygon"]),
    ]
    for name, args, words in cases:
        shutil.rmtree(out, ignore_errors=True)
        result = run("split", args[0], "-o", out, *args[1:])
        lines = result.stderr.strip().split("\n")
        check(result.returncode == 1, f"{name}: status {result.returncode}, not 1: {result.stderr}")
        check(len(lines) == 1 and all(word in lines[0] for word in words), f"{name}: {result.stderr!r} lacks {words}")
        check(not os.path.exists(out), f"{name}: {out} was written")
        check(not [f for f in os.listdir(work) if f.startswith(".failed") or f.startswith("failed")],
              f"{name}: something of the output was left")
    # The source as the output: refused before it could be replaced.
    folder = os.path.join(work, "shapes_folder")
    os.makedirs(folder, exist_ok=True)
    write_layer(os.path.join(folder, "a.shp"), "ESRI Shapefile", [(polygon_wkt(square(0, 0, 1, 1)), {})])
    result = run("split", folder, "-o", folder, "--width", "4", "--force")
    check(result.returncode == 1 and folder in result.stderr, f"source as output: {result.stderr}")
    check(os.path.exists(os.path.join(folder, "a.shp")), "source as output: the source is gone")
    # Without a size: one line saying what is missing (a usage error).
    result = run("split", good, "-o", out, "--layer", "first")
    check(result.returncode == 2 and "--width" in result.stderr.split("\n")[0], f"no size: {result.stderr}")


def loop_case(work):
    """split from polygons, then vector: GeoJSON in the source's CRS (its
    "crs" member, none for WGS 84 longitude and latitude) with the source's
    attributes, which gdal_rasterize burns back into the same labels."""
    for epsg, t_srs in [(4326, None), (4326, "EPSG:5070"), (3857, None)]:
        source = os.path.join(work, f"loop{epsg}.geojson")
        if epsg == 4326:
            shapes = [polygon_wkt(square(-110, 40, -104, 45)), polygon_wkt([(-107, 38), (-100, 38), (-100, 43), (-107, 38)])]
        else:
            shapes = [polygon_wkt(square(0, 0, 10, 10), square(3, 3, 6, 6)), polygon_wkt(square(5, 5, 15, 15))]
        write_layer(source, "GeoJSON", [(shape, {"name": f"shape {i}"}) for i, shape in enumerate(shapes)],
                    [("name", ogr.OFTString)], epsg=epsg)
        out = os.path.join(work, "loop")
        shutil.rmtree(out, ignore_errors=True)
        args = ["--width", "60"] + (["--t-srs", t_srs] if t_srs else [])
        result = run("split", source, "-o", out, *args)
        check(result.returncode == 0, f"loop {epsg} {t_srs}: {result.stderr}")
        labels, rows = read_labels(out, work)
        width, height, bounds = grid_of(out, labels)
        polygons = os.path.join(work, "loop.geojson")
        result = run("vector", out, "-o", polygons, "--force")
        check(result.returncode == 0, f"loop {epsg} {t_srs}: vector: {result.stderr}")
        with open(polygons, encoding="utf-8") as text:
            has_crs = '"crs"' in text.read(400)
        want = t_srs or f"EPSG:{epsg}"
        check(has_crs == (want != "EPSG:4326"), f"loop {want}: crs member {has_crs}")
        opened = ogr.Open(polygons)
        layer = opened.GetLayer(0)
        crs = layer.GetSpatialRef()
        check(crs is not None and crs.GetAuthorityCode(None) == want.split(":")[1], f"loop {want}: CRS read back")
        names = sorted(feature.GetField("name") for feature in layer)
        check(names == [f"shape {i}" for i in range(len(shapes))], f"loop {want}: names {names}")
        layer = crs = None
        opened = None
        back = gdal.Rasterize("/vsimem/back.tif", polygons, format="GTiff", outputType=gdal.GDT_Int32, width=width,
                              height=height, outputBounds=bounds, attribute="region", initValues=[-1])
        differ = int(np.count_nonzero(back.ReadAsArray() != labels))
        back = None
        gdal.Unlink("/vsimem/back.tif")
        check(differ == 0, f"loop {want}: {differ} pixels differ after vector and gdal_rasterize")


def mask_crs_case(work):
    """split of a mask keeps MASK.prj beside its world file."""
    mask = os.path.join(work, "painted.png")
    pixels = np.zeros((4, 4, 4), np.uint8)
    pixels[:2, :, :] = (200, 30, 30, 255)
    save_png(pixels, mask)
    crs = osr.SpatialReference()
    crs.ImportFromEPSG(3035)
    with open(os.path.join(work, "painted.prj"), "w") as prj:
        prj.write(crs.ExportToWkt())
    with open(os.path.join(work, "painted.pgw"), "w") as world:
        world.write("10\n0\n0\n-10\n5\n35\n")
    out = os.path.join(work, "painted_map")
    result = run("split", mask, "-o", out)
    check(result.returncode == 0, f"mask with .prj: {result.stderr}")
    with open(os.path.join(out, "regions.prj")) as prj:
        check(osr.SpatialReference(prj.read()).GetAuthorityCode(None) == "3035", "mask with .prj: not copied")


def numbers_case(work):
    """--number keeps each feature's number and row through an edit."""
    path = os.path.join(work, "counties.gpkg")
    fields = [("fips", ogr.OFTInteger), ("name", ogr.OFTString)]
    before = [(polygon_wkt(square(0, 0, 4, 4)), {"fips": 12, "name": "twelve"}),
              (polygon_wkt(square(4, 0, 8, 4)), {"fips": 5, "name": "five"}),
              (polygon_wkt(square(0, 4, 8, 8)), {"fips": 30, "name": "thirty"})]
    write_layer(path, "GPKG", before, fields, epsg=3857)
    out = os.path.join(work, "counties")
    result = run("split", path, "-o", out, "--width", "16", "--extent", "0,0,16,8", "--number", "fips")
    check(result.returncode == 0, f"--number: {result.stderr}")
    labels, rows = read_labels(out, work)
    first = {row["region"]: row for row in rows}
    check(sorted(first) == ["12", "30", "5"], f"--number: regions {sorted(first)}")
    check(int(np.count_nonzero(labels == 12)) == 4 * 4, "--number: region 12 is not its square")
    # One border moved, one feature added before the others.
    after = [(polygon_wkt(square(10, 0, 16, 8)), {"fips": 2, "name": "two"}),
             (polygon_wkt(square(0, 0, 5, 4)), {"fips": 12, "name": "twelve"}),
             (polygon_wkt(square(5, 0, 8, 4)), {"fips": 5, "name": "five"}),
             (polygon_wkt(square(0, 4, 8, 8)), {"fips": 30, "name": "thirty"})]
    write_layer(path, "GPKG", after, fields, epsg=3857)
    result = run("split", path, "-o", out, "--width", "16", "--extent", "0,0,16,8", "--number", "fips", "--force")
    check(result.returncode == 0, f"--number after the edit: {result.stderr}")
    labels, rows = read_labels(out, work)
    second = {row["region"]: row for row in rows}
    check(sorted(second) == ["12", "2", "30", "5"], f"--number after the edit: regions {sorted(second)}")
    for number in ["5", "12", "30"]:
        check(second[number]["name"] == first[number]["name"] and second[number]["colour"] == first[number]["colour"],
              f"--number: region {number} changed its row")
    check(second["30"] == first["30"], "--number: the untouched region's row changed")
    check(int(np.count_nonzero(labels == 12)) == 5 * 4, "--number: region 12 did not follow its border")


def main():
    with tempfile.TemporaryDirectory() as work:
        exact_cases(work)
        attribute_case(work)
        failure_cases(work)
        mask_crs_case(work)
        loop_case(work)
        numbers_case(work)
    if FAILURES:
        print(f"{len(FAILURES)} failures")
        sys.exit(1)
    print("split of GIS data matches GDAL")


if __name__ == "__main__":
    main()
