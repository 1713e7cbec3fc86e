"""What the tests of qmview's drawings share: metafiles written from the
format's description, rsvg-convert's rendering of an SVG, where the page
lies in it, and the comparison of two drawings' ink."""
import struct
import subprocess

from PIL import Image, ImageChops, ImageFilter

# The share of ink of two drawings of the same primitives that may lie
# more than two pixels from the other's.
TOLERANCE = 0.005


def metafile(records, big_endian=False, header=None):
    """A metafile of these records: (opcode, sub, points, integers). The
    default header: raster coordinates, extents and window 0 to 1000, a
    page of 50 by 50 mm."""
    fmt = ">" if big_endian else "<"
    words = list(header or [-1, 14, 101, 2, 0, 0, 1000, 1000, 500, 500, 0, 0, 1000, 1000])
    for opcode, sub, points, ints in records:
        words += [opcode, len(points) // 2, len(ints), sub] + list(points) + list(ints)
    words.append(-1)
    return struct.pack(f"{fmt}{len(words)}h", *words)


def rasterize(svg, width):
    """rsvg-convert's rendering `width` pixels wide, in grey: (image, None)
    or (None, what went wrong)."""
    png = svg.with_suffix(".render.png")
    r = subprocess.run(["rsvg-convert", "-w", str(width), "-b", "white", "-o", str(png), str(svg)], capture_output=True)
    if r.returncode != 0:
        return None, f"rsvg-convert {svg.name}: {r.stderr.decode()}"
    return Image.open(png).convert("L"), None


def view_box(svg_text):
    start = svg_text.index('viewBox="') + 9
    return [float(v) for v in svg_text[start:svg_text.index('"', start)].split()]


def page_frame(svg_text, width):
    """The size of the rendering rsvg-convert makes `width` pixels wide,
    and the scale and offsets of the view box in it (centred, as
    preserveAspectRatio says, in the page's physical size when given)."""
    box = view_box(svg_text)
    aspect = box[3] / box[2]
    if 'width="' in svg_text and "mm" in svg_text:
        w = float(svg_text.split('width="', 2)[1].split("mm")[0])
        h = float(svg_text.split('height="', 2)[1].split("mm")[0])
        aspect = h / w
    height = round(width * aspect)
    scale = min(width / box[2], height / box[3])
    return box, (width, height), scale, (width - box[2] * scale) / 2, (height - box[3] * scale) / 2


def stray_ink(name, ours, drawn, tolerance=TOLERANCE):
    """Ink of each drawing that lies more than two pixels from any ink of
    the other: anti-aliasing, the rounding of widths and the ends of lines
    stay within that; a misplaced or missing primitive does not. A message,
    or None when they agree."""
    if ours.size != drawn.size:
        return f"{name}: rendered {ours.size}, drawn {drawn.size}"
    # Any ink counts: a thin line is a light grey once anti-aliased.
    a = ours.point(lambda v: 255 if v < 240 else 0)
    b = drawn.point(lambda v: 255 if v < 240 else 0)
    near_a, near_b = a.filter(ImageFilter.MaxFilter(5)), b.filter(ImageFilter.MaxFilter(5))
    stray = sum(1 for v in ImageChops.subtract(a, near_b).getdata() if v) + \
        sum(1 for v in ImageChops.subtract(b, near_a).getdata() if v)
    ink = max(1, sum(1 for v in b.getdata() if v))
    if stray > tolerance * ink:
        return f"{name}: {stray} pixels of ink are more than two pixels from the other drawing's ({ink} inked)"
    return None
