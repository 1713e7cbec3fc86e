"""qmview as a user runs it, judged by independent tools: its PNG of every
kind of PCX pixel for pixel against netpbm's pcxtoppm and Pillow; its SVG
of quillan's metafiles and of fixtures of other records, rasterized by
rsvg-convert, against Pillow's drawing of the same primitives at the same
scale; the index page of a converted tree; its errors and exit statuses.
Arguments: the folder of the built programs. Run by /usr/bin/python3
(Debian's, with Pillow)."""
import os
import pathlib
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile

from PIL import Image, ImageChops, ImageDraw, ImageFilter

from browser import chromium
from drawing import metafile, page_frame, stray_ink
import drawing

programs = pathlib.Path(sys.argv[1]).resolve()
qmview, quillan, mervane = (str(programs / n) for n in ("qmview", "quillan", "mervane"))
failures = []


def fail(message):
    failures.append(message)
    print("FAIL:", message)


def run(args, cwd, stdin=b""):
    return subprocess.run(args, cwd=cwd, input=stdin, capture_output=True, timeout=120)


# ---------------------------------------------------------------- PCX to PNG

def rle(data):
    out = bytearray()
    i = 0
    while i < len(data):
        n = 1
        while i + n < len(data) and data[i + n] == data[i] and n < 63:
            n += 1
        if n > 1 or data[i] >= 0xC0:
            out.append(0xC0 | n)
        out.append(data[i])
        i += n
    return bytes(out)


def pcx(width, height, bpp, planes, rows, palette16=None, palette256=None, version=5, padding=0):
    """A PCX file of the kind given, from rows of raw plane bytes; `padding`
    zero bytes after the 256-colour palette, as some writers leave."""
    line = (width * bpp + 15) // 16 * 2
    header = bytearray(128)
    header[0:4] = bytes([10, version, 1, bpp])
    struct.pack_into("<4H", header, 4, 0, 0, width - 1, height - 1)
    if palette16:
        for i, c in enumerate(palette16):
            header[16 + 3 * i:19 + 3 * i] = bytes(c)
    header[65] = planes
    struct.pack_into("<H", header, 66, line)
    body = b"".join(rle(b"".join(plane.ljust(line, b"\0") for plane in row)) for row in rows)
    tail = b"\x0c" + bytes(sum(palette256, ())) + bytes(padding) if palette256 else b""
    return bytes(header) + body + tail


def pcx_kinds(rng):
    kinds = {}
    w, h = 37, 23
    ega = [(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(16)]
    for bpp in (1, 2, 4, 8):
        rows = [[bytes(rng.randrange(256) for _ in range((w * bpp + 7) // 8))] for _ in range(h)]
        kinds[f"{bpp}bpp-1plane"] = pcx(w, h, bpp, 1, rows, palette16=ega,
                                         palette256=[(rng.randrange(256), rng.randrange(256), rng.randrange(256))
                                                     for _ in range(256)] if bpp == 8 else None)
    for planes in (2, 3, 4):
        rows = [[bytes(rng.randrange(256) for _ in range((w + 7) // 8)) for _ in range(planes)] for _ in range(h)]
        kinds[f"1bpp-{planes}planes"] = pcx(w, h, 1, planes, rows, palette16=ega)
    rows = [[bytes(rng.randrange(256) for _ in range(w)) for _ in range(3)] for _ in range(h)]
    kinds["24bit-3planes"] = pcx(w, h, 8, 3, rows)
    return kinds


# The EGA's sixteen colours, as its hardware starts with them.
EGA = [(0, 0, 0), (0, 0, 170), (0, 170, 0), (0, 170, 170), (170, 0, 0), (170, 0, 170), (170, 85, 0), (170, 170, 170),
       (85, 85, 85), (85, 85, 255), (85, 255, 85), (85, 255, 255), (255, 85, 85), (255, 85, 255), (255, 255, 85),
       (255, 255, 255)]


def pcx_corners(rng):
    """The corners other writers leave, each with the picture it holds,
    worked out here from the bytes written: the 256 colours before
    padding, a version 3 image whose header holds no palette (the EGA's
    colours), 8 bits with no palette at all (every row kept, in grey), and
    8 bits in 4 planes (the fourth passed over)."""
    w, h = 37, 23
    corners = {}

    def picture(pixels):
        im = Image.new("RGB", (w, h))
        im.putdata(pixels)
        return im
    rows = [[bytes(rng.randrange(256) for _ in range(w))] for _ in range(h)]
    colours = [(rng.randrange(256), rng.randrange(256), rng.randrange(256)) for _ in range(256)]
    indices = [row[0][x] for row in rows for x in range(w)]
    corners["8bpp-palette-then-padding"] = (pcx(w, h, 8, 1, rows, palette256=colours, padding=300),
                                            picture([colours[i] for i in indices]))
    corners["8bpp-no-palette"] = (pcx(w, h, 8, 1, rows), picture([(i, i, i) for i in indices]))
    rows4 = [[bytes(rng.randrange(256) for _ in range((w + 7) // 8)) for _ in range(4)] for _ in range(h)]
    index4 = [sum((row[p][x // 8] >> (7 - x % 8) & 1) << p for p in range(4)) for row in rows4 for x in range(w)]
    corners["version3-4planes"] = (pcx(w, h, 1, 4, rows4, version=3), picture([EGA[i] for i in index4]))
    rows_nibbles = [[bytes(rng.randrange(256) for _ in range((w * 4 + 7) // 8))] for _ in range(h)]
    nibbles = [row[0][x // 2] >> (4 if x % 2 == 0 else 0) & 15 for row in rows_nibbles for x in range(w)]
    corners["black-palette-4bpp"] = (pcx(w, h, 4, 1, rows_nibbles), picture([EGA[i] for i in nibbles]))
    rows = [[bytes(rng.randrange(256) for _ in range(w)) for _ in range(4)] for _ in range(h)]
    corners["32bit-4planes"] = (pcx(w, h, 8, 4, rows), picture([(row[0][x], row[1][x], row[2][x]) for row in rows
                                                                 for x in range(w)]))
    return corners


def check_png(work, name, data, readers, expected=None):
    path = work / f"{name}.PCX"
    path.write_bytes(data)
    r = run([qmview, path.name], work)
    if r.returncode != 0:
        return fail(f"PCX {name}: status {r.returncode}: {r.stderr.decode()}")
    png = work / f"{name}.PNG"
    # libpng itself must read it whole: a CRC or a chunk out of place is
    # an error there, where lenient readers pass it.
    strict = subprocess.run(["pngtopnm", str(png)], capture_output=True)
    if strict.returncode != 0 or strict.stderr:
        fail(f"PCX {name}: libpng (pngtopnm) refuses the PNG: {strict.stderr.decode(errors='replace')}")
    ours = Image.open(png).convert("RGB")
    if "pcxtoppm" in readers:
        ppm = run(["pcxtoppm", path.name], work).stdout
        if ppm:
            netpbm = Image.open(__import__("io").BytesIO(ppm)).convert("RGB")
            if netpbm.tobytes() != ours.tobytes() or netpbm.size != ours.size:
                fail(f"PCX {name}: differs from pcxtoppm")
        else:
            fail(f"PCX {name}: pcxtoppm read nothing")
    if "pillow" in readers:
        pillow = Image.open(path).convert("RGB")
        if pillow.tobytes() != ours.tobytes():
            fail(f"PCX {name}: differs from Pillow")
    if expected is not None and (expected.size != ours.size or expected.tobytes() != ours.tobytes()):
        fail(f"PCX {name}: is not the picture its bytes hold")
    if "pcxtoppm-but-two-entries" in readers:
        # netpbm's standard palette has white where the EGA's has blue (1)
        # and dark yellow for its brown (6); every other pixel is netpbm's.
        netpbm = Image.open(__import__("io").BytesIO(run(["pcxtoppm", path.name], work).stdout)).convert("RGB")
        theirs = {(255, 255, 255): EGA[1], (170, 170, 0): EGA[6]}
        differ = [i for i, (a, b) in enumerate(zip(netpbm.getdata(), ours.getdata())) if a != b]
        if any(theirs.get(netpbm.getdata()[i]) != ours.getdata()[i] for i in differ):
            fail(f"PCX {name}: differs from pcxtoppm beyond entries 1 and 6")


def pcx_tests(work):
    rng = random.Random(7)
    # What mervane writes, from random rasters of a few geometries.
    for width, rows in ((8, 1), (13, 5), (1601, 12), (4000, 3)):
        raster = struct.pack("<5h", 0, 0, width, rows - 1, 0)
        for _ in range(rows):
            n = rng.randrange(0, (width + 7) // 8 + 3)
            raster += struct.pack("<h", n) + bytes(rng.choice((0, 255, rng.randrange(256))) for _ in range(n))
        (work / "SCAN.PRP").write_bytes(raster + struct.pack("<h", -1))
        run([mervane, "scan"], work, b"y")
        check_png(work, f"mervane-{width}", (work / "SCAN.PCX").read_bytes(), ("pcxtoppm", "pillow"))
        # A black-and-white image is a PNG of one bit of grey, no larger
        # than netpbm's own for the same pixels (qmview's mark, the text
        # naming the file it drew, aside).
        png = (work / f"mervane-{width}.PNG").read_bytes()
        mark = re.search(rb"(....)tEXtSoftware\0qmview", png, re.S)
        marked = struct.unpack(">I", mark.group(1))[0] + 12 if mark else 0
        if png[24:26] != bytes([1, 0]):
            fail(f"mervane-{width}: the PNG is {png[24]} bits of colour type {png[25]}, not 1 bit of grey")
        netpbm = subprocess.run(f"pcxtoppm mervane-{width}.PCX | ppmtopgm | pgmtopbm -threshold | pnmtopng",
                                shell=True, cwd=work, capture_output=True).stdout
        if netpbm and len(png) - marked > len(netpbm):
            fail(f"mervane-{width}: the PNG is {len(png)} bytes, pnmtopng's {len(netpbm)}")
    for name, data in pcx_kinds(rng).items():
        # Pillow reads 1 bit a pixel as black and white, whatever the
        # palette, so it is the judge of 8 and 24 bits only here.
        readers = ("pcxtoppm", "pillow") if name in ("8bpp-1plane", "24bit-3planes") else ("pcxtoppm",)
        check_png(work, name, data, readers)
    for name, (data, expected) in pcx_corners(rng).items():
        readers = ("pcxtoppm-but-two-entries",) if name in ("version3-4planes", "black-palette-4bpp") else ()
        check_png(work, name, data, readers, expected)
    r = run([qmview, "8bpp-no-palette.PCX"], work)
    if r.returncode != 0 or b"no palette at the end: drawn in grey" not in r.stderr:
        fail(f"8 bits with no palette: status {r.returncode}, said {r.stderr!r}")


# ---------------------------------------------------------------- GEM to SVG

def rasterize(svg, width):
    image, error = drawing.rasterize(svg, width)
    if error:
        fail(error)
    return image


def compare(name, ours, drawn):
    if ours is not None:
        message = stray_ink(name, ours, drawn)
        if message:
            fail(message)



def random_plot(rng, pens):
    plot = bytearray()
    lines = []
    x = y = 0
    width = 1
    for _ in range(rng.randrange(5, 40)):
        kind = rng.random()
        if kind < 0.15:
            pen = rng.randrange(1, 17)
            plot += bytes([5, pen])
            width = pens[pen - 1]
        else:
            nx, ny = rng.randrange(0, 12000), rng.randrange(0, 12000)
            plot += bytes([3 if kind < 0.3 else 4]) + struct.pack("<hh", nx, ny)
            if kind >= 0.3:
                lines.append(((x, y), (nx, ny), width))
            x, y = nx, ny
    return bytes(plot) + b"\0", lines


def svg_tests(work):
    rng = random.Random(11)
    pens = [1, 5, 8, 11, 15, 30, 45, 60, 90, 120, 150, 1, 1, 1, 1, 1]
    size = 400
    for case in range(6):
        plot, lines = random_plot(rng, pens)
        (work / "DRAW.PLT").write_bytes(plot)
        run([quillan, "draw"], work, b"y")
        r = run([qmview, "DRAW.GEM"], work)
        if r.returncode != 0:
            fail(f"plot {case}: status {r.returncode}: {r.stderr.decode()}")
            continue
        svg = (work / "DRAW.SVG").read_text()
        box, frame, scale, dx, dy = page_frame(svg, size)
        drawn = Image.new("L", frame, 255)
        d = ImageDraw.Draw(drawn)
        hairline = max(1.0, max(box[2], box[3]) / 1000)
        for (x1, y1), (x2, y2), w in lines:
            to = lambda x, y: ((x - box[0]) * scale + dx, (12000 - y - box[1]) * scale + dy)
            px = max(w, hairline) * scale
            d.line([to(x1, y1), to(x2, y2)], fill=0, width=max(1, round(px)))
            for px_, py_ in (to(x1, y1), to(x2, y2)):  # round ends
                rr = px / 2
                d.ellipse([px_ - rr, py_ - rr, px_ + rr, py_ + rr], fill=0)
        compare(f"plot {case}", rasterize(work / "DRAW.SVG", size), drawn)


FILL_SOLID = [(23, 0, [], [1]), (25, 0, [], [1]), (104, 0, [], [0])]
FIXTURES = {
    "filled-area": (FILL_SOLID + [(9, 0, [100, 100, 900, 150, 500, 900], [])],
                    lambda d, s: d.polygon([(100 * s, 100 * s), (900 * s, 150 * s), (500 * s, 900 * s)], fill=0)),
    "bar": (FILL_SOLID + [(11, 1, [200, 300, 800, 700], [])],
            lambda d, s: d.rectangle([200 * s, 300 * s, 800 * s, 700 * s], fill=0)),
    "circle": (FILL_SOLID + [(11, 4, [500, 500, 0, 0, 300, 0], [])],
               lambda d, s: d.ellipse([200 * s, 200 * s, 800 * s, 800 * s], fill=0)),
    "ellipse": (FILL_SOLID + [(11, 5, [500, 500, 400, 200], [])],
                lambda d, s: d.ellipse([100 * s, 300 * s, 900 * s, 700 * s], fill=0)),
    "wide-polyline": ([(16, 0, [40, 0], []), (108, 0, [], [2, 2]), (6, 0, [100, 100, 900, 900, 900, 100], [])],
                      lambda d, s: (d.line([(100 * s, 100 * s), (900 * s, 900 * s), (900 * s, 100 * s)], fill=0,
                                           width=round(40 * s), joint="curve"),
                                    [d.ellipse([(x - 20) * s, (y - 20) * s, (x + 20) * s, (y + 20) * s], fill=0)
                                     for x, y in ((100, 100), (900, 100))])),
}


def fixture_tests(work):
    size = 400
    for name, (records, draw) in FIXTURES.items():
        path = work / f"{name}.GEM"
        path.write_bytes(metafile(records))
        r = run([qmview, path.name], work)
        if r.returncode != 0:
            fail(f"fixture {name}: status {r.returncode}: {r.stderr.decode()}")
            continue
        box, frame, scale, dx, dy = page_frame((work / f"{name}.SVG").read_text(), size)
        drawn = Image.new("L", frame, 255)
        shifted = ImageDraw.Draw(drawn)
        offset_x, offset_y = -box[0] * scale + dx, -box[1] * scale + dy

        class Shift:
            """Pillow's drawing moved by the view box's margin."""
            def __getattr__(self, attr):
                def call(coords, **kw):
                    moved = [(x + offset_x, y + offset_y) for x, y in coords] if isinstance(coords[0], tuple) else \
                        [c + (offset_x if i % 2 == 0 else offset_y) for i, c in enumerate(coords)]
                    return getattr(shifted, attr)(moved, **kw)
                return call
        draw(Shift(), scale)
        compare(f"fixture {name}", rasterize(work / f"{name}.SVG", size), drawn)
    # The same drawing big-endian, as from an Atari, gives the same SVG.
    records = FIXTURES["bar"][0] + [(6, 0, [0, 0, 1000, 1000], [])]
    (work / "LITTLE.GEM").write_bytes(metafile(records))
    (work / "BIG.GEM").write_bytes(metafile(records, big_endian=True))
    run([qmview, "LITTLE.GEM", "BIG.GEM"], work)
    # (Each drawing's mark names its own file's time: the rest is compared.)
    def unmarked(path):
        return re.sub(r"<!-- qmview [^>]* -->\n", "", path.read_text(), count=1)

    if unmarked(work / "LITTLE.SVG") != unmarked(work / "BIG.SVG"):
        fail("a big-endian metafile draws otherwise than the little-endian one")
    # A header of 24 words is read by its length: the records after it
    # draw the same.
    long_header = [-1, 24, 101, 2, 0, 0, 1000, 1000, 500, 500, 0, 0, 1000, 1000] + [7] * 10
    (work / "LONG.GEM").write_bytes(metafile(records, header=long_header))
    run([qmview, "LONG.GEM"], work)
    if unmarked(work / "LONG.SVG") != unmarked(work / "LITTLE.SVG"):
        fail("a 24-word header draws otherwise than a 14-word one")
    # Text, markers, an escape: drawn or listed.
    (work / "MIXED.GEM").write_bytes(metafile([(12, 0, [0, 50], []), (8, 0, [100, 500], [ord(c) for c in "A<b"]),
                                               (7, 0, [300, 300, 600, 600], []), (5, 99, [], [1, 2, 3]),
                                               (5, 99, [], [])]))
    r = run([qmview, "--verbose", "MIXED.GEM"], work)
    text = (work / "MIXED.SVG").read_text()
    # Two asterisks: four strokes each.
    if r.returncode != 0 or ">A&lt;b</text>" not in text or text.count("<polyline") < 8:
        fail(f"text and markers: status {r.returncode}, SVG {text[-400:]}")
    if "opcode 5 (2)" not in text or "2 records of opcode 5 not drawn" not in r.stderr.decode():
        fail(f"the escapes are not listed once: {r.stderr.decode()!r}")


# ---------------------------------------------------------------- faults and usage

def fault_tests(work):
    cases = {
        "short": (b"\xff\xff\x0e", "too short"),
        "not-a-metafile": (b"\x00\x01" * 20, "not a GEM metafile"),
        "header-13": (struct.pack("<13h", -1, 13, 101, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0), "below 14"),
        "cut-record": (metafile([(6, 0, [0, 0, 10, 10], [])])[:-6], "counts more words"),
        "huge-count": (metafile([])[:-2] + struct.pack("<4h", 6, 30000, 0, 0) + b"\0" * 40, "counts more words"),
    }
    for name, (data, message) in cases.items():
        (work / f"{name}.GEM").write_bytes(data)
        r = run([qmview, f"{name}.GEM"], work)
        err = r.stderr.decode()
        if r.returncode != 1 or not err.startswith(f"qmview: {name}.GEM: ") or message not in err:
            fail(f"fault {name}: status {r.returncode}, {err!r}")
    (work / "cut.PCX").write_bytes(pcx(40, 30, 1, 1, [[bytes([0x55] * 5)]] * 30)[:200])
    r = run([qmview, "cut.PCX"], work)
    if r.returncode != 1 or "ends" not in r.stderr.decode() or not (work / "cut.PNG").exists():
        fail(f"a cut PCX: status {r.returncode}, {r.stderr.decode()!r}")
    for args, status in ((["--help"], 0), (["--version"], 0), (["--frobnicate"], 2), ([], 2), (["x.txt"], 1)):
        r = run([qmview] + args, work)
        if r.returncode != status:
            fail(f"qmview {' '.join(args)}: status {r.returncode}, not {status}")
    # --version names the package's version as project() in CMakeLists.txt gives it.
    cmake_lists = (pathlib.Path(__file__).resolve().parents[2] / "CMakeLists.txt").read_text()
    version = re.search(r"project\(\S+ VERSION (\S+)", cmake_lists).group(1)
    r = run([qmview, "--version"], work)
    if r.stdout != f"qmview {version}\n".encode():
        fail(f"qmview --version says {r.stdout!r}, the package is {version}")
    r = run([qmview, "-o", "-", "bar.GEM"], work)
    if not r.stdout.startswith(b"<?xml"):
        fail("-o - writes no SVG to standard output")


# ---------------------------------------------------------------- the index page

def index_tests(work):
    tree = work / "tree"
    (tree / "a").mkdir(parents=True)
    (tree / "b").mkdir()
    for name, plot in (("ONE", b"\x04\x10\x00\x20\x00\x00"), ("Two", b"\x04\x10\x00\x20\x00\x00"),
                       ("BAD", b"\x04\x10\x00")):
        (tree / "a" / f"{name}.plt").write_bytes(plot)
    (tree / "b" / "scan.prp").write_bytes(struct.pack("<5h", 0, 0, 16, 1, 0) + b"\x02\x00\x0f\xf0\x02\x00\xaa\x55\xff\xff")
    # A batch as the README runs one, from the folder above the tree, with
    # a joblog of GNU parallel's layout written there.
    subprocess.run("find tree -iname '*.plt' -o -iname '*.prp' | sort | while read -r f; do "
                   "d=$(dirname \"$f\"); n=$(basename \"$f\"); n=${n%.*}; "
                   "case \"$f\" in *.plt) p=quillan ;; *) p=mervane ;; esac; "
                   "start=$(date +%s); (cd \"$d\" && \"$P/$p\" \"$n\" </dev/null 2>/dev/null); s=$?; "
                   "printf '%s\\t:\\t%s\\t0\\t0\\t0\\t%s\\t0\\tcd %s && %s %s </dev/null 2>/dev/null\\n' "
                   "1 \"$start\" \"$s\" \"$d\" \"$p\" \"$n\"; done > body; "
                   "{ printf 'Seq\\tHost\\tStarttime\\tJobRuntime\\tSend\\tReceive\\tExitval\\tSignal\\tCommand\\n'; "
                   "cat body; } > jobs.log; rm body", shell=True, cwd=work, env=dict(os.environ, P=str(programs)))
    r = run([qmview, "--index", "tree", "--joblog", "jobs.log"], work)
    page = (tree / "index.html").read_text() if (tree / "index.html").exists() else ""
    if r.returncode != 0 or not page:
        return fail(f"--index: status {r.returncode}, {r.stderr.decode()!r}")
    for shown in ("a/ONE.GEM", "a/TWO.GEM", "a/BAD.GEM", "b/SCAN.PCX", "status 100: Disk Read Error", "from a/ONE.plt"):
        if shown not in page:
            fail(f"the index page does not show {shown}")
    if page.index("a/BAD.GEM") > page.index("a/ONE.GEM"):
        fail("the failure does not come first")
    # Every PNG of the page, thumbnails and drawings, read by libpng.
    for image in list(tree.glob(".qmview/thumbs/*.png")) + list(tree.glob(".qmview/full/*.png")):
        strict = subprocess.run(["pngtopnm", str(image)], capture_output=True)
        if strict.returncode != 0 or strict.stderr or not strict.stdout:
            fail(f"{image.name}: libpng (pngtopnm) refuses it: {strict.stderr.decode(errors='replace')}")
    if len(list(tree.glob(".qmview/thumbs/*.png"))) != 4:
        fail(f"thumbnails: {sorted(p.name for p in tree.glob('.qmview/thumbs/*'))}")
    browser_test(tree)


def browser_test(tree):
    """The page in headless Chromium, where it can start."""
    with chromium() as browser:
        if browser is None:
            return
        from selenium.webdriver.common.by import By
        from selenium.webdriver.support.ui import Select
        browser.get((tree / "index.html").as_uri())
        files = browser.find_elements(By.CSS_SELECTOR, ".file")
        if len(files) != 4:
            fail(f"the browser shows {len(files)} files")
        if "BAD.GEM" not in files[0].text or "status 100" not in files[0].text:
            fail(f"the first file shown is {files[0].text!r}")
        browser.execute_script("window.scrollTo(0, document.body.scrollHeight)")
        for img in browser.find_elements(By.TAG_NAME, "img"):
            loaded = browser.execute_script("return arguments[0].complete && arguments[0].naturalWidth", img)
            if not loaded:
                fail(f"a thumbnail did not load: {img.get_attribute('src')}")
        Select(browser.find_element(By.ID, "filter")).select_by_value("failed")
        shown = browser.find_elements(By.CSS_SELECTOR, ".file")
        if len(shown) != 1 or "BAD.GEM" not in shown[0].text:
            fail("the filter does not leave the one file that failed: %r" % [f.text for f in shown])
        Select(browser.find_element(By.ID, "filter")).select_by_value("all")
        if len(browser.find_elements(By.CSS_SELECTOR, ".file")) != 4:
            fail("the filter does not show them again")
        search = browser.find_element(By.ID, "search")
        search.send_keys("bad")
        shown = browser.find_elements(By.CSS_SELECTOR, ".file")
        if len(shown) != 1 or "BAD.GEM" not in shown[0].text:
            fail("a search for 'bad' shows %r" % [f.text for f in shown])
        search.clear()
        search.send_keys("x")
        search.clear()
        browser.execute_script("document.getElementById('search').dispatchEvent(new Event('input'))")
        shot = pathlib.Path(os.environ.get("SCREENSHOT_DIR", tree)) / "index-page.png"
        browser.save_screenshot(str(shot))
        print(f"screenshot: {shot}")


def large_index_tests(work):
    """An index of 450 files: kept from one run to the next but the file
    that changed, a drawing beside its output linked, and the page's
    pages, filter, summary and search in Chromium."""
    tree = work / "large"
    good = struct.pack("<14h", -1, 14, 101, 2, 0, 0, 12000, 12000, 1905, 1905, 0, 0, 0, 0)
    for i in range(450):
        folder = tree / ("sub%d" % (i % 9))
        folder.mkdir(parents=True, exist_ok=True)
        body = struct.pack("<8h", 6, 2, 0, 0, i * 20, 0, 12000 - i * 20, 12000)
        (folder / ("F%d.GEM" % i)).write_bytes(good + body + (b"" if i % 150 else b"\x06\x00") + struct.pack("<h", -1))
    first = run([qmview, "--index", str(tree)], work)
    said = first.stderr.decode(errors="replace")
    if "450 files, 3 failed" not in said:
        return fail(f"the large index says {said!r}")
    thumbs = {p.name: p.stat().st_mtime_ns for p in tree.glob(".qmview/thumbs/*.png")}
    again = run([qmview, "--index", str(tree)], work).stderr.decode(errors="replace")
    if "(450 drawn before and unchanged, kept)" not in again or \
            {p.name: p.stat().st_mtime_ns for p in tree.glob(".qmview/thumbs/*.png")} != thumbs:
        fail(f"a second run over the unchanged tree did not keep every drawing: {again!r}")
    # One file changes, one is drawn beside its output: the rest is kept.
    changed = tree / "sub1" / "F1.GEM"
    changed.write_bytes(changed.read_bytes()[:-2] + struct.pack("<8h", 6, 2, 0, 0, 0, 0, 500, 500) + struct.pack("<h", -1))
    run([qmview, str(tree / "sub2" / "F2.GEM")], work)
    third = run([qmview, "--index", str(tree)], work).stderr.decode(errors="replace")
    now = {p.name for p in tree.glob(".qmview/thumbs/*.png")}
    if "(449 drawn before and unchanged, kept)" not in third or len(now - set(thumbs)) != 1 or \
            len(set(thumbs) - now) != 1:
        fail(f"after one file changed: {third!r}, {len(now - set(thumbs))} new and {len(set(thumbs) - now)} gone")
    data = "".join(p.read_text() for p in sorted(tree.glob(".qmview/list/*.js")))
    if '"sub2/F2.SVG"' not in data:
        fail("the drawing beside sub2/F2.GEM is not what its card opens")
    if len(list(tree.glob(".qmview/full/*.svg"))) != 449:
        fail(f"{len(list(tree.glob('.qmview/full/*.svg')))} drawings under .qmview, not 449 (450, but 1 beside)")
    with chromium() as browser:
        if browser is None:
            return
        from selenium.webdriver.common.by import By
        from selenium.webdriver.support.ui import Select
        browser.get((tree / "index.html").as_uri())

        def paths():
            return [c.find_element(By.CSS_SELECTOR, ".path").text for c in browser.find_elements(By.CSS_SELECTOR, ".file")]

        shown = paths()
        if len(shown) != 200 or not all(p in ("sub0/F0.GEM", "sub6/F150.GEM", "sub3/F300.GEM") for p in shown[:3]):
            fail(f"the first page shows {len(shown)} cards, first {shown[:3]}")
        browser.find_element(By.ID, "next").click()
        browser.find_element(By.ID, "next").click()
        if len(paths()) != 50 or "page 3 of 3" not in browser.find_element(By.ID, "pages").text:
            fail(f"the last page: {len(paths())} cards, {browser.find_element(By.ID, 'pages').text!r}")
        Select(browser.find_element(By.ID, "filter")).select_by_value("failed")
        if sorted(paths()) != ["sub0/F0.GEM", "sub3/F300.GEM", "sub6/F150.GEM"]:
            fail(f"the failures: {paths()}")
        browser.find_element(By.CSS_SELECTOR, '#summary a[data-status="no status"]').click()
        if len(paths()) != 200 or "(447 files)" not in browser.find_element(By.ID, "pages").text:
            fail(f"the summary's group: {browser.find_element(By.ID, 'pages').text!r}")
        browser.find_element(By.ID, "search").send_keys("sub4/F13")
        if sorted(paths()) != ["sub4/F13.GEM", "sub4/F130.GEM", "sub4/F139.GEM"]:
            fail(f"a search for sub4/F13: {paths()}")


def repeated_image_tests(work):
    """A metafile of 1,630 bytes whose 40 records name one bit image of
    4000 by 4000 pixels (144 bytes): the image is read and embedded once,
    each record places it, and every one of them is drawn, in the SVG as
    rsvg-convert renders it and in the index's thumbnail."""
    folder = work / "repeated"
    folder.mkdir()
    line = bytes([0x80 | 125]) * 2 + bytes([125]) * 2  # 250 black bytes, then 250 white
    body = b"".join(bytes([0, 0, 0xFF, 250]) + line for _ in range(16))  # each line 250 times
    (folder / "BIG.IMG").write_bytes(struct.pack(">8H", 1, 8, 1, 2, 85, 85, 4000, 4000) + body)
    words = [-1, 14, 101, 2, 0, 0, 32767, 32767, 1905, 1905, 0, 0, 0, 0]
    name = [ord(c) for c in "BIG.IMG"]
    places = [((i % 8) * 4000, (i // 8) * 6000) for i in range(40)]
    for x, y in places:
        words += [5, 2, 5 + len(name), 23, x, y, x + 3000, y + 3000, 0, 0, 0, 0, 0] + name
    words.append(-1)
    (folder / "M.GEM").write_bytes(struct.pack("<%dh" % len(words), *words))
    r = run([qmview, "M.GEM"], folder)
    svg = (folder / "M.SVG").read_text() if r.returncode == 0 else ""
    if r.returncode != 0 or svg.count("<symbol ") != 1 or svg.count("<use ") != 40 or len(svg) > 400_000:
        return fail(f"40 records of one image: status {r.returncode}, {svg.count('<symbol ')} embedded, "
                    f"{svg.count('<use ')} placed, {len(svg)} bytes")
    # Each record's square (this header's page runs Y downward) is black at
    # its left half's centre and white at its right half's: the image is
    # black on its left, white on its right.
    drawn = rasterize(folder / "M.SVG", 400).convert("L")
    scale = drawn.width / 32767
    missing = [(x, y) for x, y in places
               if drawn.getpixel((int((x + 750) * scale), int((y + 1500) * scale))) > 64
               or drawn.getpixel((int((x + 2250) * scale), int((y + 1500) * scale))) < 192]
    if missing:
        fail(f"40 records of one image: not drawn at {missing[:5]} ({len(missing)} in all)")
    r = run([qmview, "--index", "."], folder)
    thumbs = list(folder.glob(".qmview/thumbs/*.png"))
    if r.returncode != 0 or len(thumbs) != 1:
        return fail(f"40 records of one image, the index: status {r.returncode}, {r.stderr!r}")
    small = Image.open(thumbs[0]).convert("L")
    scale = small.width / 32767
    missing = [(x, y) for x, y in places
               if small.getpixel((int((x + 750) * scale), int((y + 1500) * scale))) > 64]
    if missing:
        fail(f"40 records of one image: the thumbnail lacks {missing[:5]} ({len(missing)} in all)")


with tempfile.TemporaryDirectory() as d:
    work = pathlib.Path(d)
    repeated_image_tests(work)
    pcx_tests(work)
    if shutil.which("rsvg-convert"):
        svg_tests(work)
        fixture_tests(work)
    else:
        print("skipped the drawings: rsvg-convert (librsvg2-bin) is not installed")
    fault_tests(work)
    index_tests(work)
    large_index_tests(work)

print(f"{len(failures)} failed" if failures else "qmview draws what the independent tools draw")
sys.exit(1 if failures else 0)
