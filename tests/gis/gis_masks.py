"""What the GIS tests share: GDAL's Python bindings, or the test skipped
(exit 77) without them, and masks written as RGBA PNG files through GDAL."""

import sys

try:
    import numpy as np  # noqa: F401 (for the tests that import it from here)
    from osgeo import gdal, ogr
except ImportError:
    print("skipped: GDAL's Python bindings (Debian's python3-gdal) are not installed")
    sys.exit(77)

gdal.UseExceptions()
ogr.UseExceptions()


def save_png(pixels, path):
    """Writes `pixels` (height x width x 4 bytes) as an RGBA PNG at `path`."""
    height, width, _ = pixels.shape
    mem = gdal.GetDriverByName("MEM").Create("", width, height, 4, gdal.GDT_Byte)
    for band in range(4):
        mem.GetRasterBand(band + 1).WriteArray(pixels[:, :, band])
    gdal.GetDriverByName("PNG").CreateCopy(path, mem)
