"""qmview's files and failures as a user (and an attacker) meets them: a
table of hostile folders and files, each run with its expected status and
message, after which every file outside the output's place is byte for
byte as before; a file-size limit and termination signals mid-write leave
no cut-off file under a final name. Arguments: the folder of the built
programs."""
import os
import pathlib
import re
import resource
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import time

from browser import chromium

programs = pathlib.Path(sys.argv[1]).resolve()
qmview = str(programs / "qmview")
failures = []


def fail(message):
    failures.append(message)
    print("FAIL:", message)


def metafile(lines=3):
    """A GEM metafile of `lines` polylines, low byte first."""
    words = [-1, 14, 101, 2, 0, 0, 12000, 12000, 1905, 1905, 0, 0, 0, 0]
    for i in range(lines):
        words += [6, 2, 0, 0, i % 12000, 0, 12000 - i % 12000, 12000]
    words.append(-1)
    return struct.pack("<%dh" % len(words), *words)


def image():
    """A one-bit PCX of 16 by 2 pixels."""
    header = bytearray(128)
    header[0:4] = bytes([10, 5, 1, 1])
    struct.pack_into("<4H", header, 4, 0, 0, 15, 1)
    header[65] = 1
    struct.pack_into("<H", header, 66, 2)
    return bytes(header) + bytes([0x00, 0xFF, 0xAA, 0x55])


def snapshot(root):
    """Every entry under root: a file's bytes, a link's target, a folder."""
    seen = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            if os.path.islink(path):
                seen[path] = ("link", os.readlink(path))
            elif os.path.isfile(path):
                seen[path] = ("file", pathlib.Path(path).read_bytes())
            elif os.path.isdir(path):
                seen[path] = ("folder",)
            else:
                seen[path] = ("other",)
    return seen


def cards(page):
    """Each card's text by its path, from the page's markup."""
    found = {}
    for card in page.split('<div class="file')[1:]:
        path = card.split('<div class="path">', 1)[1].split("</div>", 1)[0]
        found[path] = card
    return found


def run(args, cwd, **kw):
    """The run; one that does not end in 30 s is killed and reads as status None."""
    try:
        return subprocess.run([qmview] + args, cwd=cwd, capture_output=True, timeout=30, **kw)
    except subprocess.TimeoutExpired:
        return subprocess.CompletedProcess(args, None, b"", b"(did not end in 30 s)")


# Each case: a name, how to lay out the folder, the arguments, the expected
# status, a text standard error must hold, and the paths (relative to the
# work folder) that the run may change. Everything else, the folder
# `outside` above all, must stay as it was.
def case_link_at_single_output(w):
    (w / "DRAW.GEM").write_bytes(metafile())
    (w / "DRAW.SVG").symlink_to(w / "outside" / "victim")


def case_link_at_qmview_folder(w):
    (w / "A").mkdir()
    (w / "A" / "D.GEM").write_bytes(metafile())
    (w / "A" / ".qmview").symlink_to(w / "outside")


def case_link_at_a_thumbnail(w):
    # An index made once gives the names; then each of its files is a link
    # to the victim, and the notes that would keep the drawing are gone.
    (w / "A").mkdir()
    (w / "A" / "D.GEM").write_bytes(metafile())
    run(["--index", "A"], w)
    made = list((w / "A" / ".qmview").rglob("*.png")) + list((w / "A" / ".qmview").rglob("*.svg")) + \
        list((w / "A" / ".qmview").rglob("*.js")) + [w / "A" / "index.html"]
    for path in made:
        path.unlink()
        path.symlink_to(w / "outside" / "victim")
    for note in (w / "A" / ".qmview").rglob("*.txt"):
        note.unlink()


def case_output_is_input(w):
    (w / "s.GEM").write_bytes(metafile())
    (w / "l.SVG").symlink_to(w / "s.GEM")


def case_refused_input_over_output(w):
    (w / "x.GEM").write_bytes(image())  # no metafile
    (w / "x.SVG").write_bytes(b"an earlier drawing")


def case_read_only_output(w):
    (w / "r.GEM").write_bytes(metafile())
    (w / "r.SVG").write_bytes(b"kept")
    os.chmod(w / "r.SVG", 0o444)


def case_fifo(w):
    (w / "A").mkdir()
    (w / "A" / "ok.GEM").write_bytes(metafile())
    os.mkfifo(w / "A" / "f.GEM")
    os.mkfifo(w / "p.PCX")


def case_missing(w):
    (w / "jobs-here").mkdir()


def outside_victim(w):
    (w / "outside").mkdir()
    (w / "outside" / "victim").write_bytes(b"not to be touched")


CASES = [
    # name, layout, arguments, status, said, may change
    ("a link at a single file's output", case_link_at_single_output, ["DRAW.GEM"], 0, "", ["DRAW.SVG"]),
    ("a link at .qmview", case_link_at_qmview_folder, ["--index", "A"], 1, "A/.qmview is not a folder of this user's own", []),
    ("links at the thumbnail, the drawing and the page", case_link_at_a_thumbnail, ["--index", "A"], 0, "1 files, 0 failed",
     ["A/.qmview", "A/index.html"]),
    ("the output is the input by name", case_output_is_input, ["-o", "s.GEM", "s.GEM"], 1, "is the input itself", []),
    ("the output is the input by ./", case_output_is_input, ["-o", "./s.GEM", "s.GEM"], 1, "is the input itself", []),
    ("the output is a link to the input", case_output_is_input, ["-o", "l.SVG", "s.GEM"], 1, "is the input itself", []),
    ("a refused input over an existing output", case_refused_input_over_output, ["x.GEM"], 1,
     "x.GEM: not a GEM metafile", []),
    ("a read-only output", case_read_only_output, ["r.GEM"], 1,
     "r.SVG: Disk/Directory Full or File is Write-Protected", []),
    ("a FIFO as a file", case_fifo, ["p.PCX"], 1, "p.PCX: not a regular file", []),
    ("a FIFO in the tree", case_fifo, ["--index", "A"], 1, "2 files, 1 failed", ["A/.qmview", "A/index.html"]),
    ("a missing folder", case_missing, ["--index", "nothere"], 1, "nothere: cannot be read", []),
    ("a missing joblog", case_missing, ["--index", "jobs-here", "--joblog", "jobs.log"], 1,
     "the joblog jobs.log cannot be read: File Not Found", []),
]


def changed_ok(path, work, allowed):
    rel = os.path.relpath(path, work)
    return any(rel == a or rel.startswith(a + "/") for a in allowed)


for name, layout, args, status, said, allowed in CASES:
    with tempfile.TemporaryDirectory() as tmp:
        work = pathlib.Path(tmp)
        outside_victim(work)
        layout(work)
        before = snapshot(work)
        r = run(args, work)
        if r.returncode is None:
            fail(f"{name}: qmview did not end")
            continue
        err = r.stderr.decode(errors="replace")
        if r.returncode != status or said not in err:
            fail(f"{name}: status {r.returncode} (expected {status}), said {err!r} (expected {said!r})")
        after = snapshot(work)
        for path in set(before) | set(after):
            if before.get(path) != after.get(path) and not changed_ok(path, work, allowed):
                fail(f"{name}: {os.path.relpath(path, work)} changed: {before.get(path)!r:.60} -> {after.get(path)!r:.60}")
        leftovers = [p for p in after if p.endswith(".tmp")]
        if leftovers:
            fail(f"{name}: temporary files left: {leftovers}")
        if (work / "outside" / "victim").read_bytes() != b"not to be touched":
            fail(f"{name}: the file outside was written")

# A drawing through a link is written as a file of its own, in the link's
# place: the link is gone, its target untouched.
with tempfile.TemporaryDirectory() as tmp:
    work = pathlib.Path(tmp)
    outside_victim(work)
    case_link_at_single_output(work)
    run(["DRAW.GEM"], work)
    if (work / "DRAW.SVG").is_symlink() or b"<svg" not in (work / "DRAW.SVG").read_bytes():
        fail("the drawing did not replace the link with a file of its own")

# An unreadable file and folder in the tree, as a user who may not read
# them (the test runs as root in CI): cards that count as failed.
with tempfile.TemporaryDirectory() as tmp:
    work = pathlib.Path(tmp)
    os.chmod(work, 0o777)
    (work / "A" / "locked").mkdir(parents=True)
    (work / "A" / "ok.GEM").write_bytes(metafile())
    (work / "A" / "secret.GEM").write_bytes(metafile())
    (work / "A" / "locked" / "x.GEM").write_bytes(metafile())
    for root, dirs, files in os.walk(work):
        for d in dirs:
            os.chmod(os.path.join(root, d), 0o777)
        for f in files:
            os.chmod(os.path.join(root, f), 0o666)
    os.chmod(work / "A" / "secret.GEM", 0o000)
    os.chmod(work / "A" / "locked", 0o000)
    as_user = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"] if os.geteuid() == 0 else []
    # That user may not enter the build's folder (a clone in /root): it
    # runs a copy of qmview in a folder it may.
    reachable = work / "programs"
    reachable.mkdir(mode=0o755)
    os.chmod(reachable, 0o755)
    shutil.copy2(qmview, reachable / "qmview")
    r = subprocess.run(as_user + [str(reachable / "qmview"), "--index", "A"], cwd=work, capture_output=True, timeout=30)
    err = r.stderr.decode(errors="replace")
    page = (work / "A" / "index.html").read_text() if (work / "A" / "index.html").exists() else ""
    if r.returncode != 1 or "3 files, 2 failed" not in err:
        fail(f"unreadable file and folder: status {r.returncode}, said {err!r}")
    if "this folder could not be read" not in page or "Disk/Directory Full or File is Write-Protected" not in page:
        fail("unreadable file and folder: the cards do not say why")

# Links in the tree: one inside DIR is drawn under its own name; one that
# leads out is listed, not read and not labelled with its target, unless
# --follow-links; a link back up is not walked twice.
for follow in (False, True):
    with tempfile.TemporaryDirectory() as tmp:
        work = pathlib.Path(tmp)
        (work / "outside").mkdir()
        (work / "outside" / "SECRET.GEM").write_bytes(metafile())
        (work / "A" / "real").mkdir(parents=True)
        (work / "A" / "real" / "x.GEM").write_bytes(metafile())
        (work / "A" / "in.GEM").symlink_to("real/x.GEM")
        (work / "A" / "out.GEM").symlink_to("../outside/SECRET.GEM")
        (work / "A" / "loop").symlink_to(".")
        r = run(["--index", "A"] + (["--follow-links"] if follow else []), work)
        page = (work / "A" / "index.html").read_text() if (work / "A" / "index.html").exists() else ""
        label = "with --follow-links" if follow else "by default"
        if r.returncode != 0:
            fail(f"links {label}: status {r.returncode}, said {r.stderr!r}")
        if "SECRET" in page or "outside" in page:
            fail(f"links {label}: the page names where a link leads")
        if "in.GEM" not in page:
            fail(f"links {label}: the link inside the folder has no card")
        full = work / "A" / ".qmview" / "full"
        drawings = sorted(os.listdir(full)) if full.is_dir() else []
        if follow and len(drawings) != 3:
            fail(f"links {label}: drawings {drawings}, not 3 (x, in, out)")
        if not follow and (len(drawings) != 2 or "leads out of the folder: not read" not in page):
            fail(f"links {label}: drawings {drawings}, or the link out is not said")

# An output that is a pipe (as /dev/null is a device) is written into, and
# stays what it was: a new file renamed over it would take its place.
with tempfile.TemporaryDirectory() as tmp:
    work = pathlib.Path(tmp)
    (work / "D.GEM").write_bytes(metafile())
    os.mkfifo(work / "out.fifo")
    # The reader is there before qmview opens the FIFO (a FIFO with none
    # refuses a writer that does not wait); the small SVG fits its buffer.
    reader = os.open(work / "out.fifo", os.O_RDONLY | os.O_NONBLOCK)
    r = run(["-o", "out.fifo", "D.GEM"], work)
    got = b""
    while True:
        try:
            chunk = os.read(reader, 65536)
        except BlockingIOError:
            break
        if not chunk:
            break
        got += chunk
    os.close(reader)
    if r.returncode != 0 or not got.startswith(b"<?xml") or not got.endswith(b"</svg>\n"):
        fail(f"-o a FIFO: status {r.returncode}, said {r.stderr!r}, the reader got {got[:40]!r}")
    if not stat.S_ISFIFO(os.lstat(work / "out.fifo").st_mode) or len(os.listdir(work)) != 2:
        fail(f"-o a FIFO: the folder holds {sorted(os.listdir(work))}, out.fifo no longer a FIFO")

# Its PNG and SVG as strict readers take them: libpng (through pngtopnm)
# checks every chunk's CRC, xmllint the SVG's XML.
with tempfile.TemporaryDirectory() as tmp:
    work = pathlib.Path(tmp)
    (work / "P.PCX").write_bytes(image())
    (work / "D.GEM").write_bytes(metafile())
    run(["P.PCX", "D.GEM"], work)
    r = subprocess.run(["pngtopnm", str(work / "P.PNG")], capture_output=True, timeout=30)
    if r.returncode != 0:
        fail(f"libpng refuses the PNG: {r.stderr.decode(errors='replace')}")
    if shutil.which("xmllint") is None:
        print("skipped: xmllint is not installed, the SVG is not checked by it")
    else:
        r = subprocess.run(["xmllint", "--noout", str(work / "D.SVG")], capture_output=True, timeout=30)
        if r.returncode != 0:
            fail(f"xmllint refuses the SVG: {r.stderr.decode(errors='replace')}")

# ---------------------------------------------------------------- joblogs

HEADER = "Seq\tHost\tStarttime\tJobRuntime\tSend\tReceive\tExitval\tSignal\tCommand\n"


def job(seq, exitval, sig, command):
    return f"{seq}\t:\t1798239006.759\t 0.004\t0\t0\t{exitval}\t{sig}\t{command}\n"


with tempfile.TemporaryDirectory() as tmp:
    work = pathlib.Path(tmp)
    tree = work / "archive"
    (tree / "old plots").mkdir(parents=True)
    (tree / "old plots" / "IT'S A&B.GEM").write_bytes(metafile())
    (tree / "old plots" / "ÄRGER.GEM").write_bytes(metafile())
    (tree / "K.GEM").write_bytes(metafile())
    (tree / "T.GEM").write_bytes(metafile())
    (tree / "R.GEM").write_bytes(metafile())
    (work / "logs").mkdir()
    # As parallel writes them (its quoting of a quote is '"'"'), run in
    # the work folder, the joblogs kept in logs/.
    (work / "logs" / "first.log").write_text(
        HEADER
        + job(1, 0, 0, "cd './archive/old plots' && quillan 'it'\"'\"'s a&b' </dev/null 2>/dev/null")
        + job(2, 0, 0, "cd './archive/old plots' && quillan '\u00c4rger' </dev/null 2>/dev/null")
        + job(3, 0, 9, "cd ./archive && quillan k </dev/null 2>/dev/null")
        + job(4, -1, 15, "cd ./archive && quillan t </dev/null 2>/dev/null")
        + job(5, 100, 0, "cd ./archive && quillan r </dev/null 2>/dev/null")
        + "6\t:\tbroken\n"
        + job(7, "7x", 0, "cd ./archive && quillan k")
        + job(8, 0, 0, "cd ../elsewhere && quillan outside </dev/null 2>/dev/null")
        + "x" * 100_000 + "\n",
        encoding="utf-8")
    # The retry of R succeeded.
    (work / "logs" / "retry.log").write_text(HEADER + job(1, 0, 0, "cd ./archive && quillan r"), encoding="utf-8")
    r = run(["--index", "archive", "--joblog", "logs/first.log", "--joblog", "logs/retry.log",
             "--joblog-dir", "."], work)
    err = r.stderr.decode(errors="replace")
    page = (tree / "index.html").read_text(encoding="utf-8") if (tree / "index.html").exists() else ""
    found = cards(page)
    expect = {
        "old plots/IT'S A&amp;B.GEM": "status 0: done",
        "old plots/ÄRGER.GEM": "status 0: done",
        "K.GEM": "killed by SIGKILL",
        "T.GEM": "not run to its end",
        "R.GEM": "status 0: done",
    }
    for path, text in expect.items():
        if text not in found.get(path, ""):
            fail(f"joblog: the card of {path} does not say {text!r}: {found.get(path, '(no card)')[:200]!r}")
    if "after 2 tries" not in found.get("R.GEM", ""):
        fail("joblog: the retried job's card does not count its tries")
    if len(found) != 5:
        fail(f"joblog: {len(found)} cards, not 5: {sorted(found)}")
    if "5 files, 2 failed" not in err or r.returncode != 0:
        fail(f"joblog: status {r.returncode}, said {err!r}")
    # The same page as a person sees it: each card's shown text, and the
    # header's counts, read from the rendered page.
    with chromium() as browser:
        if browser is not None:
            from selenium.webdriver.common.by import By
            browser.get((tree / "index.html").as_uri())
            shown = {}
            for card in browser.find_elements(By.CSS_SELECTOR, ".file"):
                shown[card.find_element(By.CSS_SELECTOR, ".path").text] = card.text
            for path, text in expect.items():
                path = path.replace("&amp;", "&")
                if text not in shown.get(path, ""):
                    fail(f"joblog in a browser: the card of {path} shows {shown.get(path, '(no card)')!r}, not {text!r}")
            if "after 2 tries" not in shown.get("R.GEM", "") or len(shown) != 5:
                fail(f"joblog in a browser: cards {sorted(shown)}; R.GEM shows {shown.get('R.GEM')!r}")
            failed = [c.find_element(By.CSS_SELECTOR, ".path").text
                      for c in browser.find_elements(By.CSS_SELECTOR, ".file.failed")]
            if sorted(failed) != ["K.GEM", "T.GEM"]:
                fail(f"joblog in a browser: the cards marked failed are {failed}")
            if "5 files, 2 failed." not in browser.find_element(By.TAG_NAME, "p").text:
                fail(f"joblog in a browser: the header says {browser.find_element(By.TAG_NAME, 'p').text!r}")
    # Line numbers count the header as line 1.
    for said in ("first.log:7: passed over: it has 3 of", "first.log:8: passed over: its Exitval",
                 "first.log:10: passed over: it is longer than", "1 job of the joblogs made no output"):
        if said not in err:
            fail(f"joblog: standard error does not say {said!r}: {err!r}")

# A joblog larger than memory allows is read a bounded line at a time.
# (AddressSanitizer reserves more address space than any such limit.)
if b"__asan_init" in pathlib.Path(qmview).read_bytes():
    print("skipped: the joblog under a memory limit, as qmview is built with AddressSanitizer")
else:
    with tempfile.TemporaryDirectory() as tmp:
        work = pathlib.Path(tmp)
        (work / "A").mkdir()
        (work / "A" / "K.GEM").write_bytes(metafile())
        with open(work / "huge.log", "wb") as log:
            log.write(HEADER.encode())
            for _ in range(200):
                log.write(b"y" * (1 << 20))
            log.write(b"\n")

        def small():
            resource.setrlimit(resource.RLIMIT_AS, (256 << 20, 256 << 20))

        r = subprocess.run([qmview, "--index", "A", "--joblog", "huge.log"], cwd=work, capture_output=True, timeout=60,
                           preexec_fn=small)
        if r.returncode != 0 or b"passed over: it is longer than" not in r.stderr:
            fail(f"a joblog line of 200 MB under a 256 MB limit: status {r.returncode}, said {r.stderr[:300]!r}")

# ---------------------------------------------------------------- limits and signals

# A one-bit PCX that declares 65536 by 65536 pixels is refused at once,
# by default and below a --max-pixels given; one within a limit given is
# drawn.
with tempfile.TemporaryDirectory() as tmp:
    work = pathlib.Path(tmp)
    header = bytearray(128)
    header[0:4] = bytes([10, 5, 1, 1])
    struct.pack_into("<4H", header, 4, 0, 0, 65535, 65535)
    header[65] = 1
    struct.pack_into("<H", header, 66, 8192)
    (work / "BOMB.PCX").write_bytes(bytes(header) + bytes([0xFF, 0x00]) * 1000)
    (work / "P.PCX").write_bytes(image())
    started = time.monotonic()
    r = run(["BOMB.PCX"], work)
    took = time.monotonic() - started
    if r.returncode != 1 or b"pixels is more than the 100000000 of --max-pixels" not in r.stderr or took > 5:
        fail(f"a bomb: status {r.returncode} in {took:.1f} s, said {r.stderr!r}")
    if (work / "BOMB.PNG").exists():
        fail("a bomb: a PNG was written")
    r = run(["--max-pixels", "31", "P.PCX"], work)
    if r.returncode != 1 or b"more than the 31 of --max-pixels" not in r.stderr:
        fail(f"--max-pixels 31 over 32 pixels: status {r.returncode}, said {r.stderr!r}")
    r = run(["--max-pixels", "32", "P.PCX"], work)
    if r.returncode != 0 or not (work / "P.PNG").exists():
        fail(f"--max-pixels 32 for 32 pixels: status {r.returncode}, said {r.stderr!r}")
    r = run(["--max-pixels", "x", "P.PCX"], work)
    if r.returncode != 2:
        fail(f"--max-pixels x: status {r.returncode}")

# A metafile of 200,000 circles of radius 32767 in a 100 by 100 picture:
# its thumbnail walks no line outside the picture.
with tempfile.TemporaryDirectory() as tmp:
    work = pathlib.Path(tmp)
    (work / "A").mkdir()
    words = [-1, 14, 101, 2, 0, 0, 100, 100, 0, 0, 0, 0, 0, 0]
    for i in range(200_000):
        words += [11, 3, 0, 4, 50, 50, 0, 0, 32767, 0]
    words.append(-1)
    (work / "A" / "C.GEM").write_bytes(struct.pack("<%dh" % len(words), *words))
    started = time.monotonic()
    r = run(["--index", "A"], work)
    took = time.monotonic() - started
    if r.returncode != 0 or took > 10:
        fail(f"200,000 huge circles: status {r.returncode} in {took:.1f} s, said {r.stderr!r}")


BIG = metafile(600_000)  # an SVG of some 20 MB


def start(work, args, **kw):
    return subprocess.Popen([qmview] + args, cwd=work, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, **kw)


def temporaries(work):
    return [p for p in os.listdir(work) if p.endswith(".tmp")]


def writing(work):
    """The drawing's temporary file holds its first bytes."""
    for name in temporaries(work):
        try:
            if os.path.getsize(work / name) > 0:
                return True
        except OSError:
            pass
    return False


# A file-size limit: the write fails, is said with the translators'
# message, and the earlier drawing stays.
with tempfile.TemporaryDirectory() as tmp:
    work = pathlib.Path(tmp)
    (work / "BIG.GEM").write_bytes(BIG)
    (work / "BIG.SVG").write_bytes(b"earlier")

    def limit():
        resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 20, 1 << 20))

    r = subprocess.run([qmview, "BIG.GEM"], cwd=work, capture_output=True, timeout=60, preexec_fn=limit)
    err = r.stderr.decode(errors="replace")
    if r.returncode != 1 or "BIG.SVG: could not be written: Disk Write Error" not in err:
        fail(f"file-size limit: status {r.returncode}, said {err!r}")
    if (work / "BIG.SVG").read_bytes() != b"earlier" or temporaries(work):
        fail("file-size limit: the earlier drawing was not kept whole, or a temporary file is left")

# SIGTERM, SIGINT and SIGHUP once the drawing is being written (its
# temporary file holds its first bytes): the process ends as the signal would, the earlier drawing
# stays, nothing is left beside it. SIGQUIT ends it at once, and the host
# removes the temporary file on its way out.
for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGQUIT):
    landed = False
    for attempt in range(5):
        with tempfile.TemporaryDirectory() as tmp:
            work = pathlib.Path(tmp)
            (work / "BIG.GEM").write_bytes(BIG)
            (work / "BIG.SVG").write_bytes(b"earlier")
            p = start(work, ["BIG.GEM"], preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_CORE, (0, 0)))
            deadline = time.monotonic() + 10
            while not writing(work) and p.poll() is None and time.monotonic() < deadline:
                time.sleep(0.001)
            if p.poll() is not None:
                continue  # over before it could be signalled: again
            p.send_signal(sig)
            p.wait(timeout=30)
            landed = True
            if p.returncode != -sig:
                fail(f"{sig.name}: the run ended with {p.returncode}, not by the signal")
            if (work / "BIG.SVG").read_bytes() != b"earlier" or temporaries(work):
                fail(f"{sig.name}: the earlier drawing was not kept whole, or a temporary file is left")
            break
    if not landed:
        fail(f"{sig.name}: the drawing was over each time before the signal could land")

# ---------------------------------------------------------------- what the index trusts


def full_link(page, path):
    """The drawing a card's thumbnail opens, from the page's markup."""
    card = cards(page).get(path, "")
    return card.split('<a href="', 1)[1].split('"', 1)[0] if '<a href="' in card else None


def index(work, tree="A", extra=()):
    r = run(["--index", tree] + list(extra), work)
    page = (work / tree / "index.html").read_text(encoding="utf-8") if (work / tree / "index.html").exists() else ""
    return r, page


# A drawing beside a file is linked only when qmview made it of that file
# as it is now; a newer SVG or PNG from elsewhere (another file's
# drawing, a file of the user's own) is not.
with tempfile.TemporaryDirectory() as tmp:
    work = pathlib.Path(tmp)
    (work / "A").mkdir()
    (work / "A" / "D.GEM").write_bytes(metafile())
    (work / "A" / "E.GEM").write_bytes(metafile(4))
    (work / "A" / "P.PCX").write_bytes(image())
    (work / "A" / "Q.PCX").write_bytes(image()[:-1] + b"\x56")
    run(["A/E.GEM", "A/Q.PCX"], work)
    time.sleep(0.01)  # the copies are newer than the files beside them
    (work / "A" / "D.SVG").write_bytes(b'<svg xmlns="http://www.w3.org/2000/svg"><text>not qmview\'s</text></svg>')
    shutil.copy(work / "A" / "Q.PNG", work / "A" / "P.PNG")  # qmview's, but of another file
    r, page = index(work)
    for path, foreign in (("D.GEM", "D.SVG"), ("P.PCX", "P.PNG")):
        link = full_link(page, path)
        if link is None or link == foreign or not link.startswith(".qmview/full/"):
            fail(f"a drawing not made of {path} beside it: the card opens {link!r}")
    for path, own in (("E.GEM", "E.SVG"), ("Q.PCX", "Q.PNG")):
        if full_link(page, path) != own:
            fail(f"qmview's own drawing of {path}: the card opens {full_link(page, path)!r}, not {own}")
    # Drawn by qmview now, and linked; then the file is written again (the
    # same bytes, a later time): its drawing beside it is no longer its.
    run(["A/D.GEM", "A/P.PCX"], work)
    r, page = index(work)
    if full_link(page, "D.GEM") != "D.SVG" or full_link(page, "P.PCX") != "P.PNG":
        fail(f"drawn by qmview: the cards open {full_link(page, 'D.GEM')!r} and {full_link(page, 'P.PCX')!r}")
    for name in ("D.GEM", "P.PCX"):
        os.utime(work / "A" / name, ns=(time.time_ns() + 10**9, time.time_ns() + 10**9))
    shutil.copy(work / "A" / "D.SVG", work / "A" / "x")
    os.utime(work / "A" / "D.SVG", ns=(time.time_ns() + 2 * 10**9,) * 2)
    os.utime(work / "A" / "P.PNG", ns=(time.time_ns() + 2 * 10**9,) * 2)
    r, page = index(work)
    for path, stale in (("D.GEM", "D.SVG"), ("P.PCX", "P.PNG")):
        if full_link(page, path) in (None, stale):
            fail(f"{path} written again after its drawing: the card opens {full_link(page, path)!r}")

# Temporary files of an earlier run, killed as it wrote, are removed by the
# next: only the page's own names and only in its own places. Another
# program's file of the same pattern, a single drawing's temporary file
# and a subfolder's are kept.
with tempfile.TemporaryDirectory() as tmp:
    work = pathlib.Path(tmp)
    (work / "A" / "sub").mkdir(parents=True)
    (work / "A" / "sub" / "D.GEM").write_bytes(metafile())
    r, page = index(work)
    ours = [".index.html.0.tmp", ".qmview/.failed.cards.3.tmp", ".qmview/fine.cards",
            ".qmview/thumbs/.0123456789abcdef.png.0.tmp", ".qmview/thumbs/.0123456789abcdef.txt.99.tmp",
            ".qmview/full/.fedcba9876543210.svg.1.tmp", ".qmview/list/.00000.js.0.tmp", ".qmview/list/.123456.js.7.tmp"]
    theirs = [".D.SVG.0.tmp", "sub/.index.html.0.tmp", ".qmview/thumbs/.notqmview.png.0.tmp",
              ".qmview/thumbs/.0123456789abcdef.png.100.tmp", ".qmview/full/.0123456789ABCDEF.svg.0.tmp",
              ".qmview/list/.00000.js.tmp", ".qmview/.other.cards.0.tmp", "keep.tmp"]
    for name in ours + theirs:
        (work / "A" / name).write_bytes(b"left")
    r, page = index(work)
    left = [n for n in ours if (work / "A" / n).exists()]
    gone = [n for n in theirs if not (work / "A" / n).exists()]
    if r.returncode != 0 or left or gone:
        fail(f"leftovers: status {r.returncode}; the index's own left {left}, others' removed {gone}")

# A run killed (SIGKILL, which no program can act on) while it writes a
# drawing leaves its temporary file; the next run removes it and writes
# the page whole.
with tempfile.TemporaryDirectory() as tmp:
    work = pathlib.Path(tmp)
    (work / "A").mkdir()
    (work / "A" / "BIG.GEM").write_bytes(BIG)
    landed = False
    for attempt in range(5):
        shutil.rmtree(work / "A" / ".qmview", ignore_errors=True)
        p = start(work, ["--index", "A", "-j", "1"])
        full = work / "A" / ".qmview" / "full"
        deadline = time.monotonic() + 10
        while p.poll() is None and time.monotonic() < deadline and not (full.is_dir() and writing(full)):
            time.sleep(0.001)
        if p.poll() is not None:
            continue
        p.kill()
        p.wait(timeout=30)
        landed = bool(temporaries(full))
        if landed:
            break
    if not landed:
        fail("SIGKILL: the index was over each time before it could be killed mid-write")
    else:
        r, page = index(work)
        left = [str(f.relative_to(work)) for f in (work / "A").rglob("*.tmp")]
        if r.returncode != 0 or left or "BIG.GEM" not in page:
            fail(f"after a killed run: status {r.returncode}, temporary files left {left}")

# Two runs over one folder at once: one waits for the other (said once),
# and each page names only drawings that are there. A run held waiting
# writes nothing, and a termination signal ends its wait.
with tempfile.TemporaryDirectory() as tmp:
    import fcntl
    work = pathlib.Path(tmp)
    (work / "A").mkdir()
    for i in range(12):
        (work / "A" / f"F{i}.GEM").write_bytes(metafile(i + 1))
    (work / "A" / "P.PCX").write_bytes(image())
    r, page = index(work)
    (work / "A" / "index.html").unlink()
    holder = os.open(work / "A" / ".qmview" / "lock", os.O_RDWR | os.O_CREAT)
    fcntl.lockf(holder, fcntl.LOCK_EX)
    for sig in (None, signal.SIGTERM):
        p = start(work, ["--index", "A"])
        said = p.stderr.readline().decode(errors="replace")
        if "another qmview is writing its index; waiting" not in said or (work / "A" / "index.html").exists():
            fail(f"a run while another holds the folder: said {said!r}, the page written: {(work / 'A' / 'index.html').exists()}")
        if sig is None:
            continue_with = p
        else:
            p.send_signal(sig)
            p.wait(timeout=30)
            if p.returncode != -sig or (work / "A" / "index.html").exists():
                fail(f"{sig.name} while waiting: ended {p.returncode}, the page written: {(work / 'A' / 'index.html').exists()}")
    fcntl.lockf(holder, fcntl.LOCK_UN)
    os.close(holder)
    rest = continue_with.stderr.read().decode(errors="replace")
    continue_with.wait(timeout=30)
    if continue_with.returncode != 0 or "13 files, 0 failed" not in rest:
        fail(f"the run that waited: status {continue_with.returncode}, said {rest!r}")
    for n in range(18):
        # Each round one file changes, so that each run draws and removes.
        (work / "A" / f"F{n % 12}.GEM").write_bytes(metafile(n + 20))
        both = [start(work, ["--index", "A", "-j", "2"]) for _ in range(2)]
        for p in both:
            p.stderr.read()
            p.wait(timeout=60)
        page = (work / "A" / "index.html").read_text()
        data = "".join(f.read_text() for f in sorted((work / "A" / ".qmview" / "list").glob("*.js")))
        named = set(re.findall(r'(?:src|href)="(\.qmview/[^"]+)"', page)) | set(re.findall(r'"(\.qmview/[^"]+)"', data))
        missing = sorted(x for x in named if not (work / "A" / x).exists())
        if any(p.returncode != 0 for p in both) or missing or len(named) < 26:
            fail(f"two runs at once, round {n}: status {[p.returncode for p in both]}, the page names {len(named)}, missing {missing}")
            break

# A file that makes the status 1 is named on standard error with why:
# the first ten, then how many more.
with tempfile.TemporaryDirectory() as tmp:
    work = pathlib.Path(tmp)
    (work / "A").mkdir()
    (work / "A" / "ok.GEM").write_bytes(metafile())
    (work / "A" / "bad.GEM").write_bytes(b"not a metafile")
    r, page = index(work)
    err = r.stderr.decode(errors="replace")
    if r.returncode != 1 or "qmview: A/bad.GEM: not a GEM metafile" not in err or "ok.GEM" in err:
        fail(f"one file that cannot be drawn: status {r.returncode}, said {err!r}")
    for i in range(13):
        os.mkfifo(work / "A" / f"f{i:02}.PCX")
    r, page = index(work)
    err = r.stderr.decode(errors="replace")
    named = [line for line in err.splitlines() if line.endswith(": not a regular file") or "not a GEM metafile" in line]
    if r.returncode != 1 or len(named) != 10 or "and 4 more files could not be read or drawn" not in err:
        fail(f"14 files that cannot be drawn: status {r.returncode}, said {err!r}")

# Joblogs: one written elsewhere than where parallel ran; a remote run
# lost; a name with a backslash, which on POSIX is a character of a name.
with tempfile.TemporaryDirectory() as tmp:
    work = pathlib.Path(tmp)
    tree = work / "tree"
    (tree / "sub").mkdir(parents=True)
    for name in ("X.GEM", "LOST.GEM", "HERE.GEM", "X\\Y.GEM"):
        (tree / "sub" / name).write_bytes(metafile())
    # cd tree && parallel --joblog ../jobs.log ...: its folders are tree's.
    (work / "jobs.log").write_text(
        HEADER + job(1, 0, 0, "cd sub && quillan x </dev/null 2>/dev/null")
        + f"2\tbatch@far\t1798239006.759\t 0.004\t0\t0\t255\t0\tcd sub && quillan lost\n"
        + f"3\t:\t1798239006.759\t 0.004\t0\t0\t255\t0\tcd sub && quillan here\n"
        + job(4, 0, 0, "cd sub && quillan 'x\\y' </dev/null 2>/dev/null"), encoding="utf-8")
    # Whether the host takes \ as a character of a name, as POSIX does (a
    # host that splits names at it finds no sub/X\Y.GEM, and names the
    # card of x\y's job X/Y.GEM, as qmview follows the host's rule).
    backslash_is_a_character = run(["-o", "-", "sub/X\\Y.GEM"], tree).returncode == 0
    if not backslash_is_a_character:
        print("skipped: X\\Y.GEM's card, as this build's host takes \\ as a separator of folders")
        (tree / "sub" / "X\\Y.GEM").unlink()
    r = run(["--index", "tree", "--joblog", "jobs.log"], work)
    page = (tree / "index.html").read_text(encoding="utf-8") if (tree / "index.html").exists() else ""
    found = cards(page)
    expect = {"sub/X.GEM": "status 0: done", "sub/LOST.GEM": "the remote run did not complete: ssh status 255",
              "sub/HERE.GEM": "status 255: "}
    if backslash_is_a_character:
        expect["sub/X\\Y.GEM"] = "status 0: done"
    for path, text in expect.items():
        if text not in found.get(path, ""):
            fail(f"joblog from the folder above: the card of {path} does not say {text!r}: {found.get(path, '(no card)')[:300]!r}")
    if "ssh" in found.get("sub/HERE.GEM", "") or len(found) != 4 or "failed" not in found.get("sub/LOST.GEM", "")[:10]:
        fail(f"joblog from the folder above: cards {sorted(found)}")
    # Jobs whose outputs are found neither from the joblog's folder nor
    # from DIR: said, with the option that names where parallel ran.
    (work / "logs").mkdir()
    (work / "logs" / "other.log").write_text(HEADER + job(1, 0, 0, "cd deeper/sub && quillan x"), encoding="utf-8")
    r = run(["--index", "tree", "--joblog", "logs/other.log"], work)
    err = r.stderr.decode(errors="replace")
    if "logs/other.log: no output of its jobs was found" not in err or "--joblog-dir" not in err:
        fail(f"a joblog whose outputs are nowhere: said {err!r}")

# The batch's own records: a file begun and never settled (its process
# killed), one the batch did not convert and why, an output kept (which
# keeps the file's earlier outcome, a failure too), a job whose output is
# not there. Each a failure but the converted one, in the summary, the
# filter and the cards, on the page as a browser shows it.
with tempfile.TemporaryDirectory() as tmp:
    work = pathlib.Path(tmp)
    tree = (work / "tree").resolve()
    tree.mkdir()
    for name in ("U", "K", "D", "R"):
        (tree / f"{name}.GEM").write_bytes(metafile())

    def cmd(name, note=""):
        return f"cd {tree} && quillan {name} </dev/null 2>/dev/null" + (f" # {note}" if note else "")

    (work / "jobs.log").write_text(
        HEADER
        + "#begun " + job(1, -1, 0, cmd("d")) + job(1, 0, 0, cmd("d"))
        + "#begun " + job(2, -1, 0, cmd("u"))
        + job(3, 1, 0, cmd("n", "not converted: the input N.PLT is missing"))
        + "#begun " + job(4, -1, 0, cmd("k")) + job(4, 100, 0, cmd("k"))
        + "#begun " + job(5, -1, 0, cmd("k")) + job(5, 0, 0, cmd("k", "kept: K.GEM exists"))
        + "#begun " + job(6, -1, 0, cmd("g")) + job(6, 0, 0, cmd("g"))
        + "#begun " + job(7, -1, 0, cmd("r")) + job(7, 0, 0, cmd("r", "kept: R.GEM exists")),
        encoding="utf-8")
    r = run(["--index", "tree", "--joblog", "jobs.log"], work)
    err = r.stderr.decode(errors="replace")
    page = (tree / "index.html").read_text(encoding="utf-8") if (tree / "index.html").exists() else ""
    found = cards(page)
    expect = {
        "D.GEM": (False, "status 0: done"),
        "U.GEM": (True, "stopped before its end"),
        "N.GEM": (True, "not converted: the input N.PLT is missing"),
        "K.GEM": (True, "status 100: "),
        "G.GEM": (True, "not converted: the joblog has its job, but no output is there"),
        "R.GEM": (False, "its output existed and was kept"),
    }
    for path, (failed, text) in expect.items():
        card = found.get(path, "")
        if text not in card or card.startswith(" failed") != failed:
            fail(f"the batch's records: the card of {path} ({'a' if failed else 'no'} failure) says {card[:300]!r}")
    if "6 files, 4 failed" not in err or r.returncode != 0:
        fail(f"the batch's records: status {r.returncode}, said {err!r}")
    for key, count in (("stopped before its end", 1), ("not converted", 2), ("status 100", 1)):
        if f'data-status="{key}">{key}: {count}</a>' not in page:
            fail(f"the batch's records: the summary does not count {count} of {key!r}")
    with chromium() as browser:
        if browser is not None:
            from selenium.webdriver.common.by import By
            from selenium.webdriver.support.ui import Select
            browser.get((tree / "index.html").as_uri())
            Select(browser.find_element(By.ID, "filter")).select_by_value("failed")
            shown = sorted(c.find_element(By.CSS_SELECTOR, ".path").text for c in browser.find_elements(By.CSS_SELECTOR, ".file"))
            if shown != ["G.GEM", "K.GEM", "N.GEM", "U.GEM"]:
                fail(f"the batch's records in a browser: the failures shown are {shown}")
            if "6 files, 4 failed." not in browser.find_element(By.TAG_NAME, "p").text:
                fail(f"the batch's records in a browser: the header says {browser.find_element(By.TAG_NAME, 'p').text!r}")

if failures:
    print(f"{len(failures)} failed")
    sys.exit(1)
print("qmview's files and failures: every case held")
