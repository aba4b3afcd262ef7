# Makes the picture fixtures of the image library's tests with Pillow and ImageMagick.
# Run with Debian's Python (python3-pil), from this folder:
#   /usr/bin/python3 make_fixtures.py
# The tests decode each file and compare with what Pillow decodes from it.
import os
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


# Pictures as editors save them. PNG: greys of 1, 8 and 16 bits, grey with alpha, and the colour
# keys (tRNS) of a grey and a truecolour picture.
gradient("L", 9, 4).convert("1").save("png_grey1.png")
gradient("L", 9, 4).save("png_grey8.png")
# 16-bit samples whose low byte differs from the high one.
gradient("L", 9, 4).convert("I").point(lambda v: v * 256 + (255 - v)).convert("I;16").save("png_grey16.png")
gradient("LA", 9, 4).save("png_grey_alpha.png")
gradient("L", 9, 4).save("png_grey_key.png", transparency=gradient("L", 9, 4).getpixel((2, 1)))
gradient("RGB", 9, 4).save("png_rgb_key.png", transparency=gradient("RGB", 9, 4).getpixel((3, 2)))

# PSD from ImageMagick: greyscale, RGB without alpha (three channels), and RGB of 16 bits per
# channel.
gradient("L", 7, 5).save("psd_source.png")
subprocess.run(["/usr/bin/convert", "psd_source.png", "psd_grey.psd"], check=True)
gradient("RGB", 7, 5).save("psd_source.png")
subprocess.run(["/usr/bin/convert", "psd_source.png", "-alpha", "off", "psd_rgb.psd"], check=True)
subprocess.run(["/usr/bin/convert", "psd_source.png", "-alpha", "off", "-depth", "16", "psd_rgb16.psd"], check=True)

# TGA: greyscale (type 3) of 8 bits and with alpha, and run-length colour-mapped, true-colour
# and greyscale pictures (types 9, 10 and 11).
gradient("L", 6, 4).save("tga3_grey.tga")
gradient("LA", 6, 4).save("tga3_grey_alpha.tga", orientation=1)
paletted(6, 4, 12).save("tga9_rle.tga", compression="tga_rle")
gradient("RGB", 6, 4).save("tga10_rgb_rle.tga", compression="tga_rle", orientation=1)
gradient("RGBA", 6, 4).save("tga10_rgba_rle.tga", compression="tga_rle")
gradient("L", 6, 4).save("tga11_grey_rle.tga", compression="tga_rle")

# BMP: 1 bit (Pillow), 4 bits and run-length 8 bits, 16-bit 5:6:5 and 5:5:5 masks and 32-bit
# masks with alpha (ImageMagick).
paletted(9, 3, 2).convert("1").save("bmp1.bmp")
paletted(5, 3, 7).convert("RGB").save("psd_source.png")
subprocess.run(["/usr/bin/convert", "psd_source.png", "-type", "palette", "BMP3:bmp4.bmp"], check=True)
subprocess.run(["/usr/bin/convert", "psd_source.png", "-type", "palette", "-compress", "RLE", "BMP3:bmp8_rle.bmp"],
               check=True)
gradient("RGB", 5, 3).save("psd_source.png")
for subtype in ("RGB565", "RGB555"):
    subprocess.run(["/usr/bin/convert", "psd_source.png", "-define", f"bmp:subtype={subtype}",
                    f"bmp16_{subtype.lower()}.bmp"], check=True)
gradient("RGBA", 5, 3).save("psd_source.png")
subprocess.run(["/usr/bin/convert", "psd_source.png", "bmp32_argb.bmp"], check=True)

# The same small picture as an editor saves it (greyscale PNG, RGB PSD) and as RGBA PNG, for
# putting it into a GIM.
gradient("L", 3, 2).save("gim_grey.png")
gradient("L", 3, 2).convert("RGBA").save("gim_grey_rgba.png")
gradient("RGB", 3, 2).convert("RGBA").save("gim_rgb_rgba.png")
gradient("RGB", 3, 2).save("psd_source.png")
subprocess.run(["/usr/bin/convert", "psd_source.png", "-alpha", "off", "gim_rgb.psd"], check=True)
os.remove("psd_source.png")
