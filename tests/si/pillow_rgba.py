# Decodes pictures with Pillow and writes, for each, "WxH", a newline and its RGBA bytes
# (row-major, top-down) to the output file named after it: the oracle the image library's tests
# compare against. A picture Pillow cannot read leaves no output file.
# Usage: /usr/bin/python3 pillow_rgba.py PICTURE OUTPUT [PICTURE OUTPUT ...]
import sys

from PIL import Image

args = sys.argv[1:]
for picture, output in zip(args[0::2], args[1::2]):
    try:
        with Image.open(picture) as im:
            rgba = im.convert("RGBA")
    except Exception as e:  # the test reports the missing output
        print(f"{picture}: {e}", file=sys.stderr)
        continue
    with open(output, "wb") as out:
        out.write(b"%dx%d\n" % rgba.size)
        out.write(rgba.tobytes())
