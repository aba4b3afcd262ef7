# Decodes pictures with Pillow and writes, for each, "WxH", a newline and its RGBA bytes
# (row-major, top-down) to the output file named after it: the oracle the image library's tests
# compare against. A picture Pillow cannot read leaves no output file.
#
# With --wrap-palette first, a pixel of a paletted picture whose index is past the palette shows
# the entry of its index modulo the palette size, as the image library reads such pixels
# (Pillow itself shows a grey of the index's value).
# Usage: /usr/bin/python3 pillow_rgba.py [--wrap-palette] PICTURE OUTPUT [PICTURE OUTPUT ...]
import sys

from PIL import Image

args = sys.argv[1:]
wrap = args[:1] == ["--wrap-palette"]
if wrap:
    args = args[1:]
for picture, output in zip(args[0::2], args[1::2]):
    try:
        with Image.open(picture) as im:
            # Pillow keeps the colour map of a true-colour TGA as a palette of the picture and
            # then refuses to convert it ("unrecognized image mode"); the pixels never use it.
            if im.mode in ("RGB", "RGBA") and im.palette is not None:
                im.palette = None
            if wrap and im.mode == "P":
                mode = im.palette.mode  # "RGB", or "RGBA" where the entries hold alpha
                n = len(mode)
                entries = im.getpalette(mode)
                count = len(entries) // n
                alpha = im.info.get("transparency")
                im.putpalette([entries[(i % count) * n + c] for i in range(256) for c in range(n)], mode)
                if isinstance(alpha, bytes):
                    im.info["transparency"] = bytes(
                        alpha[i % count] if i % count < len(alpha) else 255 for i in range(256))
            rgba = im.convert("RGBA")
    except Exception as e:  # the test reports the missing output
        print(f"{picture}: {e}", file=sys.stderr)
        continue
    with open(output, "wb") as out:
        out.write(b"%dx%d\n" % rgba.size)
        out.write(rgba.tobytes())
