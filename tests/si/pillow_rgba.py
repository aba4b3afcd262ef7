# Decodes pictures with Pillow and writes, for each, "WxH", a newline and its RGBA bytes
# (row-major, top-down) to the output file named after it: the oracle the image library's tests
# compare against. A picture Pillow cannot read leaves no output file.
#
# With --wrap-palette first, a pixel of a paletted picture whose index is past the palette shows
# the entry of its index modulo the palette size, as the image library reads such pixels
# (Pillow itself shows a grey of the index's value).
#
# With --png-grey-samples first, a greyscale PNG picture is made from the samples Pillow decodes:
# Pillow 9.4 clips 16-bit greys to 255 (rather than reducing them as it reduces every other
# 16-bit sample, to the high byte), and compares the colour key of greys of 1, 2 and 4 bits
# with the grey scaled to 8 bits (rather than with the stored sample).
# Usage: /usr/bin/python3 pillow_rgba.py [--wrap-palette | --png-grey-samples] PICTURE OUTPUT ...
import sys

from PIL import Image

args = sys.argv[1:]
wrap = args[:1] == ["--wrap-palette"]
grey_samples = args[:1] == ["--png-grey-samples"]
if wrap or grey_samples:
    args = args[1:]


def png_grey(picture, im):
    """The RGBA picture of a greyscale PNG from its stored samples, or None for other files."""
    with open(picture, "rb") as f:
        head = f.read(26)
    depth, colour_type = head[24], head[25]
    if im.format != "PNG" or colour_type != 0:
        return None
    samples = list(im.getdata())  # mode I: the 16-bit samples; L and 1: greys scaled to 8 bits
    if depth == 16:
        stored, grey = samples, [v >> 8 for v in samples]
    else:
        stored, grey = [v * ((1 << depth) - 1) // 255 for v in samples], samples
    key = im.info.get("transparency")
    out = Image.new("RGBA", im.size)
    out.putdata([(g, g, g, 0 if s == key else 255) for s, g in zip(stored, grey)])
    return out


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
            rgba = (png_grey(picture, im) if grey_samples else None) or im.convert("RGBA")
    except Exception as e:  # the test reports the missing output
        print(f"{picture}: {e}", file=sys.stderr)
        continue
    with open(output, "wb") as out:
        out.write(b"%dx%d\n" % rgba.size)
        out.write(rgba.tobytes())
