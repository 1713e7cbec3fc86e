"""qmview draws what GEM metafiles and bit images hold, judged by
independent readers: a table of small metafiles written here from the
format's description, each rendered by rsvg-convert and compared with
Pillow's drawing of the same primitives (or measured: densities, ink
heights, widths); bit images against netpbm's gemtopnm; the index's
thumbnail against the rendering of its own drawing. Every PNG is read by
libpng (pngtopnm). Arguments: the folder of the built programs. Run by
/usr/bin/python3 (Debian's, with Pillow)."""
import io
import pathlib
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile

from PIL import Image, ImageDraw, ImageFont

from drawing import metafile, page_frame, rasterize, stray_ink

programs = pathlib.Path(sys.argv[1]).resolve()
qmview = str(programs / "qmview")
failures = []
SIZE = 500


def fail(message):
    failures.append(message)
    print("FAIL:", message)


def run(args, cwd):
    return subprocess.run([qmview] + args, cwd=cwd, capture_output=True, timeout=60)


def draw(work, name, records, header=None, big_endian=False, args=()):
    """The metafile drawn by qmview: (its SVG's text, its rendering, the
    page frame), or None after a failure said."""
    (work / f"{name}.GEM").write_bytes(metafile(records, big_endian=big_endian, header=header))
    r = run(list(args) + [f"{name}.GEM"], work)
    if r.returncode != 0:
        fail(f"{name}: status {r.returncode}: {r.stderr.decode(errors='replace')}")
        return None
    svg = (work / f"{name}.SVG").read_text(encoding="utf-8")
    image, error = rasterize(work / f"{name}.SVG", SIZE)
    if error:
        fail(error)
        return None
    # rsvg-convert rounds a page's height up: the drawing is made the
    # size of its rendering.
    box, _, scale, dx, dy = page_frame(svg, SIZE)
    return svg, image, (box, image.size, scale, dx, dy)


def independent(frame, paint):
    """Pillow's drawing at the rendering's scale: `paint(d, to, s)` with
    `to` mapping a page point to pixels and `s` a page length."""
    box, size, scale, dx, dy = frame
    image = Image.new("L", size, 255)

    def to(x, y):
        return ((x - box[0]) * scale + dx, (y - box[1]) * scale + dy)
    paint(ImageDraw.Draw(image), to, lambda v: v * scale)
    return image


def darkness(image, box):
    """The mean ink (0 white, 255 black) inside a pixel box."""
    region = image.crop(tuple(int(round(v)) for v in box))
    data = list(region.getdata())
    return 255 - sum(data) / max(1, len(data))


def ink_box(image):
    return Image.eval(image, lambda v: 255 if v < 128 else 0).getbbox()


SOLID = [(23, 0, [], [1]), (25, 0, [], [1])]
NO_PERIMETER = [(104, 0, [], [0])]
TRANSPARENT, XOR, REPLACE = (32, 0, [], [2]), (32, 0, [], [3]), (32, 0, [], [1])


def ellipse_box(to, cx, cy, rx, ry):
    (x0, y0), (x1, y1) = to(cx - rx, cy - ry), to(cx + rx, cy + ry)
    return [x0, y0, x1, y1]


# Each: a name, the records, and Pillow's drawing of them. Arcs go
# counterclockwise from 3 o'clock in tenths of a degree; Pillow's angles
# go clockwise, so GEM's [a0, a1] is Pillow's [-a1, -a0].
def arc(sub, begin, end, radius=300):
    return (11, sub, [500, 500, 0, 0, 0, 0, radius, 0], [begin, end])


SHAPES = [
    ("arc-whole-turn", [arc(2, 0, 3600)],
     lambda d, to, s: d.ellipse(ellipse_box(to, 500, 500, 300, 300), outline=0, width=1)),
    ("arc-quarter", [arc(2, 0, 900)],
     lambda d, to, s: d.arc(ellipse_box(to, 500, 500, 300, 300), -90, 0, fill=0, width=1)),
    ("arc-through-zero", [arc(2, 2700, 900)],
     lambda d, to, s: d.arc(ellipse_box(to, 500, 500, 300, 300), -90, 90, fill=0, width=1)),
    ("pie-whole-turn", SOLID + NO_PERIMETER + [arc(3, 0, 3600)],
     lambda d, to, s: d.ellipse(ellipse_box(to, 500, 500, 300, 300), fill=0)),
    ("pie-equal-ends", SOLID + NO_PERIMETER + [arc(3, 900, 900)],
     lambda d, to, s: d.ellipse(ellipse_box(to, 500, 500, 300, 300), fill=0)),
    ("pie-three-quarters", SOLID + NO_PERIMETER + [arc(3, 900, 0)],
     lambda d, to, s: d.pieslice(ellipse_box(to, 500, 500, 300, 300), 0, 270, fill=0)),
    ("elliptical-pie", SOLID + NO_PERIMETER + [(11, 7, [500, 500, 400, 200], [450, 3150])],
     lambda d, to, s: d.pieslice(ellipse_box(to, 500, 500, 400, 200), -315, -45, fill=0)),
    ("elliptical-arc-whole", [(11, 6, [500, 500, 400, 200], [0, 3600])],
     lambda d, to, s: d.ellipse(ellipse_box(to, 500, 500, 400, 200), outline=0, width=1)),
    ("rounded-rectangle", [(11, 8, [200, 300, 800, 700], [])],
     lambda d, to, s: d.rounded_rectangle([*to(200, 300), *to(800, 700)], radius=s(50), outline=0, width=1)),
    ("filled-rounded-rectangle", SOLID + NO_PERIMETER + [(11, 9, [200, 300, 800, 700], [])],
     lambda d, to, s: d.rounded_rectangle([*to(200, 300), *to(800, 700)], radius=s(50), fill=0)),
    # A hollow fill in transparent mode with its perimeter off draws
    # nothing; with it on, the outline alone.
    ("hollow-without-perimeter", [TRANSPARENT] + NO_PERIMETER + [(11, 1, [200, 300, 800, 700], [])],
     lambda d, to, s: None),
    ("hollow-with-perimeter", [TRANSPARENT, (11, 1, [200, 300, 800, 700], [])],
     lambda d, to, s: d.rectangle([*to(200, 300), *to(800, 700)], outline=0, width=1)),
    # Replace mode paints a hollow fill's inside white: the line under it
    # is gone there.
    ("hollow-replace-erases", [(16, 0, [40, 0], []), (6, 0, [100, 500, 900, 500], [])] + NO_PERIMETER +
     [(11, 1, [300, 300, 700, 700], [])],
     lambda d, to, s: (d.rectangle([*to(100, 480), *to(300, 520)], fill=0),
                       d.rectangle([*to(700, 480), *to(900, 520)], fill=0))),
    # XOR: black over black turns white.
    ("xor-black-and-white", SOLID + NO_PERIMETER + [(11, 1, [100, 100, 600, 600], []), XOR,
                                                    (11, 1, [400, 400, 900, 900], [])],
     lambda d, to, s: (d.rectangle([*to(100, 100), *to(600, 600)], fill=0),
                       d.rectangle([*to(400, 400), *to(900, 900)], fill=0),
                       d.rectangle([*to(400, 400), *to(600, 600)], fill=255))),
    ("xor-line-over-black", SOLID + NO_PERIMETER + [(11, 1, [100, 100, 900, 500], []), XOR, (16, 0, [40, 0], []),
                                                    (6, 0, [500, 100, 500, 900], [])],
     lambda d, to, s: (d.rectangle([*to(100, 100), *to(900, 500)], fill=0),
                       d.rectangle([*to(480, 100), *to(520, 500)], fill=255),
                       d.rectangle([*to(480, 500), *to(520, 900)], fill=0))),
    # Clipping cuts what follows to its rectangle, until it is turned off.
    ("clip", SOLID + NO_PERIMETER + [(129, 0, [200, 200, 500, 500], [1]), (11, 1, [100, 100, 900, 900], []),
                                     (129, 0, [0, 0, 0, 0], [0]), (11, 1, [700, 700, 900, 900], [])],
     lambda d, to, s: (d.rectangle([*to(200, 200), *to(500, 500)], fill=0),
                       d.rectangle([*to(700, 700), *to(900, 900)], fill=0))),
    # A colour set by its representation, drawn in grey here.
    ("colour-representation", [(14, 0, [], [1, 0, 0, 0]), (14, 0, [], [5, 500, 500, 500])] + NO_PERIMETER +
     [(23, 0, [], [1]), (25, 0, [], [5]), (11, 1, [200, 200, 800, 800], [])],
     lambda d, to, s: d.rectangle([*to(200, 200), *to(800, 800)], fill=127)),
]


def shape_tests(work):
    for name, records, paint in SHAPES:
        drawn = draw(work, name, records)
        if drawn is None:
            continue
        svg, image, frame = drawn
        if name == "colour-representation":
            box, _, scale, dx, dy = frame
            inside = darkness(image, [(300 - box[0]) * scale + dx, (300 - box[1]) * scale + dy,
                                      (700 - box[0]) * scale + dx, (700 - box[1]) * scale + dy])
            if abs(inside - 128) > 8:
                fail(f"{name}: the grey of 500 thousandths is {255 - inside:.0f}")
            continue
        message = stray_ink(name, image, independent(frame, paint))
        if message:
            fail(message)


def fill_tests(work):
    """Pattern fills by their densities, hatches by their lines, and
    replace mode opaque where transparent mode is not."""
    bars = []
    for style in range(1, 9):
        x = 40 + (style - 1) * 120
        bars += [(24, 0, [], [style]), (11, 1, [x, 100, x + 100, 400], [])]
    drawn = draw(work, "patterns", [TRANSPARENT, (23, 0, [], [2])] + NO_PERIMETER + bars)
    if drawn:
        svg, image, frame = drawn
        box, _, scale, dx, dy = frame

        def px(x, y):
            return ((x - box[0]) * scale + dx, (y - box[1]) * scale + dy)
        levels = [darkness(image, [*px(50 + i * 120, 150), *px(130 + i * 120, 350)]) for i in range(8)]
        if any(b <= a for a, b in zip(levels, levels[1:])) or levels[-1] < 245 or levels[0] < 10:
            fail(f"patterns 1 to 8 do not rise in density to solid: {[round(v) for v in levels]}")
    # Hatch 4 is upright lines: light and dark columns, every row alike.
    drawn = draw(work, "hatch", [TRANSPARENT, (23, 0, [], [3]), (24, 0, [], [4])] + NO_PERIMETER +
                 [(11, 1, [100, 100, 900, 900], [])])
    if drawn:
        svg, image, frame = drawn
        big, _ = rasterize(work / "hatch.SVG", 2000)
        if big is not None:
            row_a = [big.getpixel((x, 700)) for x in range(500, 1500)]
            row_b = [big.getpixel((x, 1300)) for x in range(500, 1500)]
            column = [big.getpixel((1000, y)) for y in range(500, 1500)]
            if min(row_a) > 100 or max(row_a) < 200 or row_a != row_b or max(column) - min(column) > 60:
                fail("hatch 4 is not upright lines")
    # Replace mode paints a pattern's clear dots; transparent mode leaves
    # the black under them.
    under = SOLID + NO_PERIMETER + [(11, 1, [100, 100, 900, 900], []), (23, 0, [], [2]), (24, 0, [], [4]),
                                    (25, 0, [], [1])]
    levels = {}
    for mode, record in (("replace", REPLACE), ("transparent", TRANSPARENT)):
        drawn = draw(work, f"pattern-{mode}", under + [record, (11, 1, [300, 300, 700, 700], [])])
        if drawn:
            svg, image, frame = drawn
            box, _, scale, dx, dy = frame
            levels[mode] = darkness(image, [(350 - box[0]) * scale + dx, (350 - box[1]) * scale + dy,
                                            (650 - box[0]) * scale + dx, (650 - box[1]) * scale + dy])
    if levels and not (levels.get("transparent", 0) > 245 and 40 < levels.get("replace", 0) < 215):
        fail(f"a pattern over black: replace {levels.get('replace')}, transparent {levels.get('transparent')}")


def line_end_tests(work):
    """Arrows at both ends of a wide line: wide near each end, a point at it."""
    drawn = draw(work, "arrows", [(16, 0, [20, 0], []), (108, 0, [], [1, 1]), (6, 0, [100, 500, 900, 500], [])])
    if not drawn:
        return
    svg, image, frame = drawn
    box, _, scale, dx, dy = frame

    def height_at(x):
        px = int(round((x - box[0]) * scale + dx))
        return sum(1 for y in range(image.size[1]) if image.getpixel((px, y)) < 128)
    line = height_at(500)
    if not (height_at(150) > 2 * line and height_at(850) > 2 * line and height_at(104) < line + 2):
        fail(f"arrow ends: the line is {line} pixels high, {height_at(150)} and {height_at(850)} near its ends")
    # A user line style: its pattern's dashes.
    drawn = draw(work, "user-style", [(15, 0, [], [7]), (113, 0, [], [0xFF00 - 0x10000]), (16, 0, [8, 0], []),
                                      (6, 0, [100, 500, 900, 500], [])])
    if drawn:
        row = [drawn[1].getpixel((x, round((500 - drawn[2][0][1]) * drawn[2][2] + drawn[2][4])))
               for x in range(60, 440)]
        changes = sum(1 for a, b in zip(row, row[1:]) if (a < 128) != (b < 128))
        if changes < 10:
            fail(f"a user line style of 0xFF00 draws {changes} changes between ink and paper")


def text_tests(work):
    """Text in points: the ink of a capital as Pillow draws it in the same
    face at the same size; justified text as wide as its record says."""
    face = subprocess.run(["fc-match", "-f", "%{file}", "monospace"], capture_output=True, text=True).stdout
    if not face:
        print("skipped the text sizes: fc-match finds no monospace face")
        return
    for points in (10, 20, 40):
        drawn = draw(work, f"text-{points}pt", [(107, 0, [], [points]), (8, 0, [100, 800], [ord("H")])])
        if not drawn:
            continue
        svg, image, frame = drawn
        # The page is 50 mm high in 1000 units: a point is 1000 / 50 *
        # 25.4 / 72 units.
        size = points * 1000 / 50 * 25.4 / 72 * frame[2]
        pillow = Image.new("L", (SIZE, SIZE), 255)
        ImageDraw.Draw(pillow).text((10, 10), "H", font=ImageFont.truetype(face, round(size)), fill=0)
        ours, theirs = ink_box(image), ink_box(pillow)
        if not ours or not theirs or abs((ours[3] - ours[1]) - (theirs[3] - theirs[1])) > 0.2 * (theirs[3] - theirs[1]):
            fail(f"text at {points} points: ink {ours}, Pillow's {theirs}")
    word = [ord(c) for c in "JUSTIFIED"]
    drawn = draw(work, "justified", [(107, 0, [], [12]), (11, 10, [100, 500, 800, 0], [0, 1] + word)])
    if drawn:
        svg, image, frame = drawn
        ours = ink_box(image)
        want = 800 * frame[2]
        if not ours or abs((ours[2] - ours[0]) - want) > 0.08 * want:
            fail(f"justified text 800 units wide: ink {ours}, {want:.0f} pixels wanted")


def ndc_tests(work):
    """Normalized coordinates are fractions of the page, and the window
    says which way Y runs."""
    for name, window, top in (("ndc-down", [0, 1000, 1000, 0], True), ("ndc-up", [0, 0, 1000, 1000], False),
                              ("ndc-no-window", [0, 0, 0, 0], False)):
        header = [-1, 14, 101, 0, 0, 0, 0, 0, 800, 400] + window
        bar = [100, 0, 900, 100] if window != [0, 0, 0, 0] else [3276, 0, 29490, 3276]
        drawn = draw(work, name, SOLID + NO_PERIMETER + [(11, 1, bar, [])], header=header)
        if not drawn:
            continue
        svg, image, frame = drawn
        # A page of 80 by 40 mm in tenths of a millimetre; the bar a tenth
        # of the page high, at the top or at the bottom.
        y0, y1 = (0, 40) if top else (360, 400)
        message = stray_ink(name, image, independent(frame, lambda d, to, s: d.rectangle([*to(80, y0), *to(720, y1)],
                                                                                         fill=0)))
        if message:
            fail(message)
        if abs(frame[1][1] - SIZE // 2) > 1:
            fail(f"{name}: a page of 80 by 40 mm is rendered {frame[1]}")


def charset_tests(work):
    text = "Eiweiß, hinzufügen, 180° C"
    cases = (("cp437", text.encode("cp437"), False, [], text),
             ("atari", bytes([0x45, 0x69, 0x77, 0x65, 0x69, 0x9E]) + ", hinzuf\x81gen, 180\xf8 C".encode("latin-1"),
              True, [], text),
             ("atari-as-cp437", bytes([0x9E]), True, ["--charset", "cp437"], "\u20a7"))
    for name, data, big, args, want in cases:
        (work / f"{name}.GEM").write_bytes(metafile([(8, 0, [100, 500], list(data))], big_endian=big))
        r = run(args + [f"{name}.GEM"], work)
        svg = (work / f"{name}.SVG").read_text(encoding="utf-8") if r.returncode == 0 else ""
        if f">{want}</text>" not in svg:
            fail(f"{name}: the text is not {want!r}: {svg[-300:]!r}")


def header_tests(work):
    """Byte order by the header's own evidence: a big-endian header of 256
    words reads as 1 word low byte first, which is no header, so it is
    big-endian, and draws as the same file low byte first. A record the
    file cuts is said with its place, status 1."""
    header = [-1, 256, 101, 2, 0, 0, 1000, 1000, 500, 500, 0, 0, 1000, 1000] + [0] * 242
    records = SOLID + [(11, 1, [100, 100, 900, 900], [])]
    (work / "BIGHEAD.GEM").write_bytes(metafile(records, big_endian=True, header=header))
    (work / "LITTLEHEAD.GEM").write_bytes(metafile(records, header=header))
    r = run(["BIGHEAD.GEM", "LITTLEHEAD.GEM"], work)
    # The two drawings differ only in their marks, which name each file's own time.
    def unmarked(path):
        return re.sub(r"<!-- qmview [^>]* -->\n", "", path.read_text(), count=1)

    if r.returncode != 0 or unmarked(work / "BIGHEAD.SVG") != unmarked(work / "LITTLEHEAD.SVG"):
        fail(f"a big-endian header of 256 words: status {r.returncode}, said {r.stderr!r}")
    data = metafile(records)
    (work / "CUTREC.GEM").write_bytes(data[:-6])
    r = run(["CUTREC.GEM"], work)
    if r.returncode != 1 or b"CUTREC.GEM: the record at word 24 (opcode 11) counts more words than the file holds" \
            not in r.stderr:
        fail(f"a record cut by the end of the file: status {r.returncode}, said {r.stderr!r}")


def pbm(width, height, rng):
    bits = [[rng.random() < 0.4 for _ in range(width)] for _ in range(height)]
    row_bytes = (width + 7) // 8
    data = b"".join(bytes(sum(bits[y][x] << (7 - x % 8) for x in range(8 * b, min(width, 8 * b + 8)))
                          for b in range(row_bytes)) for y in range(height))
    return f"P4\n{width} {height}\n".encode() + data


def read_png(path):
    """The PNG as libpng reads it (pngtopnm), as RGB; None after a failure
    said."""
    r = subprocess.run(["pngtopnm", str(path)], capture_output=True)
    if r.returncode != 0 or r.stderr:
        fail(f"{path.name}: libpng (pngtopnm) refuses it: {r.stderr.decode(errors='replace')}")
        return None
    return Image.open(io.BytesIO(r.stdout)).convert("RGB")


def img(width, height, planes, lines, pattern_length=2):
    """A GEM bit image from encoded lines (bytes), high byte first."""
    return struct.pack(">8H", 1, 8, planes, pattern_length, 85, 85, width, height) + b"".join(lines)


def image_tests(work):
    rng = random.Random(5)
    cases = {}
    for width, height in ((1, 1), (13, 7), (64, 40), (333, 17)):
        (work / "in.pbm").write_bytes(pbm(width, height, rng))
        made = subprocess.run(["pbmtogem", "in.pbm"], cwd=work, capture_output=True)
        if made.returncode != 0:
            fail(f"pbmtogem {width}x{height}: {made.stderr.decode()}")
            continue
        cases[f"netpbm-{width}x{height}"] = made.stdout
    # By hand: a pattern run, solid runs, a bit string and a line repeated
    # 3 times, in one plane of 32 pixels; and four planes of 16 colours.
    one = [bytes([0x00, 0x02, 0xF0, 0x0F]),
           bytes([0x81, 0x01, 0x80, 0x02, 0x5A, 0xA5]),
           bytes([0x00, 0x00, 0xFF, 0x03, 0x84]),
           bytes([0x02, 0x80, 0x02, 0x12, 0x34])]
    cases["hand-runs-and-repeats"] = img(32, 6, 1, one)
    four = []
    for y in range(6):
        line = b""
        for p in range(4):
            bits = sum(((x + y) % 16 >> p & 1) << (15 - x) for x in range(16))
            line += bytes([0x80, 0x02]) + struct.pack(">H", bits)
        four.append(line)
    cases["hand-four-planes"] = img(16, 6, 4, four)
    for name, data in cases.items():
        path = work / f"{name}.IMG"
        path.write_bytes(data)
        r = run([path.name], work)
        if r.returncode != 0:
            fail(f"{name}: status {r.returncode}: {r.stderr.decode(errors='replace')}")
            continue
        ours = read_png(work / f"{name}.PNG")
        theirs = subprocess.run(["gemtopnm", path.name], cwd=work, capture_output=True)
        if ours is None:
            continue
        if theirs.returncode != 0:
            fail(f"gemtopnm {name}: {theirs.stderr.decode()}")
            continue
        netpbm = Image.open(io.BytesIO(theirs.stdout)).convert("RGB")
        # gemtopnm's 16 colours are in thirds of full: 0, 1, 2, 3.
        if ours.size != netpbm.size or ours.tobytes() != netpbm.tobytes():
            fail(f"{name}: qmview's PNG differs from gemtopnm's picture")
    # A cut image keeps its height, the rows it lacks white, and is said
    # with status 1.
    (work / "CUT.IMG").write_bytes(img(16, 4, 1, [bytes([0x82])] * 2))
    r = run(["CUT.IMG"], work)
    if r.returncode != 1 or b"the image ends after 2 of 4 rows" not in r.stderr:
        fail(f"a cut bit image: status {r.returncode}, said {r.stderr!r}")
    cut = read_png(work / "CUT.PNG")
    if cut is not None and (cut.size != (16, 4) or set(cut.crop((0, 0, 16, 2)).getdata()) != {(0, 0, 0)}
                            or set(cut.crop((0, 2, 16, 4)).getdata()) != {(255, 255, 255)}):
        fail(f"a cut bit image's PNG is {cut.size}, not its two black rows and two white")


def bit_image_in_metafile_tests(work):
    """A metafile's bit image record: the .IMG beside it drawn into its
    rectangle; a missing one a frame with its name, and a note."""
    rng = random.Random(9)
    (work / "logo.pbm").write_bytes(pbm(60, 30, rng))
    (work / "LOGO.IMG").write_bytes(subprocess.run(["pbmtogem", "logo.pbm"], cwd=work, capture_output=True).stdout)
    name = [ord(c) for c in "C:\\ART\\LOGO.IMG"]
    drawn = draw(work, "with-image", [(5, 23, [200, 200, 800, 500], [0, 1, 1, 0, 0] + name)])
    if drawn:
        svg, image, frame = drawn
        logo = Image.open(work / "logo.pbm").convert("L")

        def paint(d, to, s):
            (x0, y0), (x1, y1) = to(200, 200), to(800, 500)
            d._image.paste(logo.resize((round(x1 - x0), round(y1 - y0)), Image.NEAREST), (round(x0), round(y0)))
        # rsvg-convert smooths an image it scales up: its pixels are read
        # as black or white at half way.
        sharp = Image.eval(image, lambda v: 0 if v < 128 else 255)
        message = stray_ink("a bit image beside the metafile", sharp, independent(frame, paint))
        if message:
            fail(message)
    (work / "GONE.GEM").write_bytes(metafile([(5, 23, [200, 200, 800, 500], [0, 1, 1, 0, 0] +
                                                [ord(c) for c in "MISSING.IMG"])]))
    r = run(["--verbose", "GONE.GEM"], work)
    svg = (work / "GONE.SVG").read_text() if (work / "GONE.SVG").exists() else ""
    if r.returncode != 0 or "image MISSING.IMG" not in svg or b"the bit image MISSING.IMG is not drawn" not in r.stderr:
        fail(f"a missing bit image: status {r.returncode}, said {r.stderr!r}")
    # The record's name never leads out of the metafile's folder.
    (work / "sub").mkdir(exist_ok=True)
    shutil.copy(work / "LOGO.IMG", work / "sub" / "OUTSIDE.IMG")
    (work / "inner").mkdir(exist_ok=True)
    (work / "inner" / "UP.GEM").write_bytes(metafile([(5, 23, [200, 200, 800, 500], [0, 1, 1, 0, 0] +
                                                       [ord(c) for c in "../sub/OUTSIDE.IMG"])]))
    r = run(["--verbose", "inner/UP.GEM"], work)
    if b"OUTSIDE.IMG beside it: File Not Found" not in r.stderr:
        fail(f"a bit image named by a path up: {r.stderr!r}")


def thumbnail_tests(work):
    """The index's thumbnail is its drawing made small: against the
    drawing rendered at the thumbnail's size."""
    tree = work / "tree"
    tree.mkdir()
    records = (SOLID + NO_PERIMETER + [(11, 3, [500, 500, 0, 0, 0, 0, 250, 0], [0, 2700]),
                                       (11, 1, [50, 50, 300, 200], []),
                                       (16, 0, [30, 0], []), (6, 0, [100, 900, 900, 700], []),
                                       (17, 0, [], [0]), (6, 0, [500, 300, 500, 700], []),
                                       (32, 0, [], [3]), (11, 1, [600, 50, 950, 400], [])])
    (tree / "T.GEM").write_bytes(metafile(records))
    r = run(["--index", "tree"], work)
    if r.returncode != 0:
        return fail(f"the index: status {r.returncode}: {r.stderr.decode(errors='replace')}")
    thumbnails, drawings = list(tree.glob(".qmview/thumbs/*.png")), list(tree.glob(".qmview/full/*.svg"))
    if len(thumbnails) != 1 or len(drawings) != 1:
        return fail(f"the index made {len(thumbnails)} thumbnails and {len(drawings)} drawings of one file")
    small = read_png(thumbnails[0])
    if small is None:
        return
    rendered, error = rasterize(drawings[0], small.size[0])
    if error:
        return fail(error)
    if rendered.size != small.size:
        rendered = rendered.resize(small.size)
    message = stray_ink("the thumbnail beside its drawing", small.convert("L"), rendered, tolerance=0.04)
    if message:
        fail(message)


with tempfile.TemporaryDirectory() as d:
    work = pathlib.Path(d)
    if not shutil.which("rsvg-convert"):
        print("skipped the drawings: rsvg-convert (librsvg2-bin) is not installed")
    else:
        shape_tests(work)
        fill_tests(work)
        line_end_tests(work)
        text_tests(work)
        ndc_tests(work)
        thumbnail_tests(work)
        bit_image_in_metafile_tests(work)
    charset_tests(work)
    header_tests(work)
    image_tests(work)

print(f"{len(failures)} failed" if failures else "qmview draws what the files hold")
sys.exit(1 if failures else 0)
