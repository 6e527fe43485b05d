#!/usr/bin/python3
"""GDAL's way to what regiontool vector does, for vector_bench to time
against it: reads an RGBA mask with GDAL, gives each distinct colour an
integer label with numpy (transparent pixels none: nodata) and writes the
polygons of the labels with gdal.Polygonize to a GeoJSON file. All of it is
timed, the reading and labelling included, as the tool's run includes its
own decoding and numbering.

usage: gdal_polygonize.py MASK.png OUT.geojson
"""

import os
import sys

import numpy
from osgeo import gdal, ogr

gdal.UseExceptions()


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: gdal_polygonize.py MASK.png OUT.geojson")
    mask_path, out_path = sys.argv[1], sys.argv[2]
    mask = gdal.Open(mask_path)
    if mask.RasterCount != 4:
        sys.exit(f"{mask_path}: {mask.RasterCount} bands, not RGBA")
    # Pixel-interleaved, each pixel's RGBA is one 32-bit number, no copy.
    pixels = mask.ReadAsArray(interleave="pixel")
    packed = pixels.view(numpy.uint32).reshape(pixels.shape[:2]).ravel()
    # numpy.unique of every pixel sorts all of them (17 s for 8192 x 8192);
    # the colours of runs of one colour are the same colours, far fewer.
    starts = numpy.flatnonzero(numpy.concatenate(([True], packed[1:] != packed[:-1])))
    colours, run_labels = numpy.unique(packed[starts], return_inverse=True)
    lengths = numpy.diff(numpy.append(starts, packed.size))
    labels = numpy.repeat((run_labels + 1).astype(numpy.int32), lengths)
    # Every fully transparent colour is nodata, 0, as the tool leaves such
    # pixels out of every region.
    labels[pixels[:, :, 3].ravel() == 0] = 0
    labels = labels.reshape(pixels.shape[:2])
    del pixels, packed, starts, run_labels, lengths

    rows, columns = labels.shape
    memory = gdal.GetDriverByName("MEM").Create("", columns, rows, 1, gdal.GDT_Int32)
    memory.SetGeoTransform(mask.GetGeoTransform())
    band = memory.GetRasterBand(1)
    band.SetNoDataValue(0)
    band.WriteArray(labels)
    del labels

    # The GeoJSON driver will not write over a file.
    if os.path.exists(out_path):
        os.remove(out_path)
    out = ogr.GetDriverByName("GeoJSON").CreateDataSource(out_path)
    layer = out.CreateLayer("regions", srs=None, geom_type=ogr.wkbPolygon)
    layer.CreateField(ogr.FieldDefn("label", ogr.OFTInteger))
    gdal.Polygonize(band, band.GetMaskBand(), layer, 0, [])
    out = None  # closes the file, writing what is left
    print(f"{len(colours)} colours; wrote {out_path}")


if __name__ == "__main__":
    main()
