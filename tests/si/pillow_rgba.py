# Decodes a picture with Pillow and writes "WxH", a newline and its RGBA bytes (row-major,
# top-down) to the output file: the oracle the image library's tests compare against.
# Usage: /usr/bin/python3 pillow_rgba.py PICTURE OUTPUT
import sys

from PIL import Image

with Image.open(sys.argv[1]) as im:
    rgba = im.convert("RGBA")
    with open(sys.argv[2], "wb") as out:
        out.write(b"%dx%d\n" % rgba.size)
        out.write(rgba.tobytes())
