# Makes the picture fixtures of the image library's tests with Pillow and ImageMagick.
# Run with Debian's Python (python3-pil), from this folder:
#   /usr/bin/python3 make_fixtures.py
# The tests decode each file and compare with what Pillow decodes from it.
import struct
import subprocess

from PIL import Image


def gradient(mode, w, h):
    im = Image.new("RGBA", (w, h))
    for y in range(h):
        for x in range(w):
            im.putpixel((x, y), ((x * 37) % 256, (y * 59) % 256, (x * y * 11) % 256, 255 - ((x + y) * 23) % 200))
    return im.convert(mode)


def paletted(w, h, colours, alphas=None):
    im = Image.new("P", (w, h))
    pal = []
    for i in range(colours):
        pal += [(i * 53) % 256, (i * 97 + 30) % 256, (i * 151 + 60) % 256]
    im.putpalette(pal)
    for y in range(h):
        for x in range(w):
            im.putpixel((x, y), (x + 3 * y) % colours)
    return im


# PNG: truecolour, truecolour with alpha, palettes of 2, 4, 16 and 200 colours (Pillow stores the
# small ones at 1, 2 and 4 bits per index), and a palette with a tRNS chunk.
gradient("RGB", 7, 5).save("png_rgb.png")
gradient("RGBA", 7, 5).save("png_rgba.png")
paletted(9, 4, 2).save("png_p1.png")
paletted(9, 4, 4).save("png_p2.png")
paletted(9, 4, 16).save("png_p4.png")
paletted(9, 4, 200).save("png_p8.png")
paletted(9, 4, 6).save("png_p_trns.png", transparency=bytes([0, 128, 255, 60]))

# BMP: 8 and 24 bits at odd widths, whose rows carry padding.
for w in (3, 5):
    paletted(w, 3, 7).save(f"bmp8_w{w}.bmp")
    gradient("RGB", w, 3).save(f"bmp24_w{w}.bmp")

# TGA: colour-mapped (type 1) and true-colour (type 2), rows bottom to top (Pillow's default)
# and top to bottom (orientation 1).
for suffix, orientation in (("bl", -1), ("tl", 1)):
    paletted(6, 4, 12).save(f"tga1_{suffix}.tga", orientation=orientation)
    gradient("RGB", 6, 4).save(f"tga2_rgb_{suffix}.tga", orientation=orientation)
    gradient("RGBA", 6, 4).save(f"tga2_rgba_{suffix}.tga", orientation=orientation)

# PSD (Pillow reads but cannot write them): ImageMagick's raw and PackBits composites of an
# RGBA picture, and one built here whose PackBits rows use long runs and literals.
gradient("RGBA", 7, 5).save("psd_source.png")
subprocess.run(["/usr/bin/convert", "psd_source.png", "-compress", "none", "psd_raw.psd"], check=True)
subprocess.run(["/usr/bin/convert", "psd_source.png", "psd_rle.psd"], check=True)


def packbits_psd(path, w, h):
    rows = []
    for c in range(4):
        for y in range(h):
            # A run of 130 equal bytes (two runs: 128 + 2), then literals up to the width.
            run = bytes([0x81, (c * 40 + y) % 256, 0xFF, (c * 40 + y) % 256])
            lit = bytes(((x * 7 + c + y) % 256) for x in range(w - 130))
            rows.append(run + bytes([len(lit) - 1]) + lit)
    header = b"8BPS" + struct.pack(">H6xHIIHH", 1, 4, h, w, 8, 3)
    resource = b"8BIM" + struct.pack(">H", 1005) + b"\0\0" + struct.pack(">I", 3) + b"abc\0"
    body = header + struct.pack(">I", 0) + struct.pack(">I", len(resource)) + resource + struct.pack(">I", 0)
    body += struct.pack(">H", 1) + b"".join(struct.pack(">H", len(r)) for r in rows) + b"".join(rows)
    with open(path, "wb") as f:
        f.write(body)


packbits_psd("psd_packbits.psd", 140, 3)
