"""The example commands of the README and the manual pages, taken from the
documents themselves (each marked `<!-- example NAME -->` in the README,
`.\\" example NAME` in a page), run with bash on a small tree of files
with the built programs on the PATH, and checked for what the documents
promise of them. Arguments: the source folder, the folder of the built
quillan and mervane."""
import os
import pathlib
import re
import shutil
import struct
import subprocess
import sys
import tempfile

source = pathlib.Path(sys.argv[1]).resolve()
programs = pathlib.Path(sys.argv[2]).resolve()
failures = []


def fail(message):
    failures.append(message)
    print("FAIL:", message)


def readme_examples(path):
    """The indented block after each marker."""
    examples = {}
    lines = path.read_text().splitlines()
    for i, line in enumerate(lines):
        m = re.match(r"<!-- example (\S+) -->", line)
        if not m:
            continue
        j = i + 1
        while j < len(lines) and not lines[j].startswith("    "):
            j += 1
        block = []
        while j < len(lines) and (lines[j].startswith("    ") or lines[j] == ""):
            block.append(lines[j][4:])
            j += 1
        examples[m.group(1)] = "\n".join(block).strip() + "\n"
    return examples


def page_examples(path):
    """The lines between .nf and .fi after each marker, unescaped."""
    examples = {}
    lines = path.read_text().splitlines()
    for i, line in enumerate(lines):
        m = re.match(r'\.\\" example (\S+)', line)
        if not m:
            continue
        j = lines.index(".nf", i) + 1
        block = []
        while lines[j] != ".fi":
            block.append(lines[j].replace("\\-", "-").replace("\\e", "\\"))
            j += 1
        examples[m.group(1)] = "\n".join(block) + "\n"
    return examples


def run(command, cwd, input_bytes=b""):
    env = dict(os.environ, PATH=f"{bin_dir}:{os.environ['PATH']}")
    return subprocess.run(["bash", "-c", command], cwd=cwd, env=env, input=input_bytes,
                          capture_output=True, timeout=120)


def words(*values):
    return struct.pack(f"<{len(values)}h", *values)


def plot(*records):
    return b"".join(records)


def draw(x, y):
    return bytes([4]) + words(x, y)


def pen(n):
    return bytes([5, n])


END = bytes([0])
GOOD_PLOT = plot(draw(3, 4), draw(5, 6), END)
CUT_PLOT = plot(draw(3, 4), bytes([4, 1]))  # the second draw cut: status 100


def raster(width, rows):
    data = words(0, 0, width, len(rows) - 1, 0)
    for row in rows:
        data += words(len(row)) + bytes(row)
    return data + words(-1)


def is_complete_metafile(path):
    data = path.read_bytes()
    return len(data) >= 92 and data[:4] == b"\xff\xff\x0e\x00" and data[-2:] == b"\xff\xff"


def line_widths(path):
    data = path.read_bytes()
    found = []
    for i in range(90, len(data) - 11, 2):
        if struct.unpack_from("<4h", data, i) == (16, 1, 0, 0):
            found.append(struct.unpack_from("<h", data, i + 8)[0])
    return found


def archive_tree(root, ext):
    """Five files under archive/: two new, one with an output already
    there, two cut short (one named with a quote, a blank and a newline),
    in folders of their own and names of any case."""
    a = root / "archive" / "a"
    (a / "b").mkdir(parents=True)
    (root / "archive" / "c").mkdir()
    if ext == "PLT":
        good, cut = GOOD_PLOT, CUT_PLOT
    else:
        good = raster(16, [[0x0F, 0xF0], [0xAA, 0x55]])
        cut = good[:-3]
    (a / "draw.plt".replace("plt", ext.lower())).write_bytes(good)
    (a / "b" / f"Mixed.{ext[0]}{ext[1:].lower()}").write_bytes(good)
    (a / f"OLD.{ext}").write_bytes(good)
    (a / ("OLD.GEM" if ext == "PLT" else "OLD.PCX")).write_bytes(b"keep")
    (root / "archive" / "c" / f"BAD.{ext}").write_bytes(cut)
    (root / "archive" / "c" / f"IT'S A\nBAD.{ext}").write_bytes(cut)


def joblog(path):
    """Each file's status by its job's command: its latest line's. The
    lines of several batches share numbers, and a retry's command answers
    the question where the first one did not: neither tells a file apart.
    A begun record (written before a file is converted) must come before
    its file's line, of the same Seq; a line that says the output was kept
    leaves the file's earlier status ("kept" when none); a line cut short
    (ending in #cut) is passed over."""
    lines = path.read_bytes().decode(errors="replace").split("\n")
    if lines[0] != "Seq\tHost\tStarttime\tJobRuntime\tSend\tReceive\tExitval\tSignal\tCommand" or lines[-1]:
        fail(f"{path.name} is not one header and whole lines: {lines[:1]}, {lines[-1:]}")
    statuses, begun = {}, set()
    for line in lines[1:-1]:
        if line.endswith("\t#cut"):
            continue
        is_begun = line.startswith("#begun ")
        row = (line[len("#begun "):] if is_begun else line).split("\t", 8)
        # A batch's closing comment: a kept output is no conversion, and
        # leaves the file's earlier status.
        command, _, note = row[8].partition(" # ")
        key = re.sub(r"printf y \| | </dev/null| 2>/dev/null", "", command)
        if is_begun:
            begun.add((row[0], key))
            continue
        if (row[0], key) not in begun and not note.startswith("not converted"):
            fail(f"{path.name}: a line with no begun record before it: {line!r}")
        begun.discard((row[0], key))
        if note.startswith("kept"):
            statuses.setdefault(key, "kept")
        else:
            statuses[key] = int(row[6])
    return statuses


def failure_list(text):
    """--failures's lines, STATUS<TAB>MESSAGE<TAB>PATH, the path quoted as
    the shell reads it back (bash unquotes it here): (status, path) each."""
    listed = []
    for line in text.splitlines():
        status, _, rest = line.partition("\t")
        quoted = rest.partition("\t")[2]
        path = subprocess.run(["bash", "-c", 'eval "set -- $1" && printf %s "$1"', "bash", quoted],
                              capture_output=True).stdout.decode(errors="replace")
        listed.append((status, path))
    return listed


def check_pen_file(example, where):
    with tempfile.TemporaryDirectory() as d:
        d = pathlib.Path(d)
        run(example, d)
        text = (d / "QUILLAN.PEN").read_bytes()
        if not text.startswith(b"2\r\n4\r\n$1E") or not text.endswith(b"\r\n"):
            fail(f"{where} pen-file: QUILLAN.PEN holds {text!r}")
        (d / "DRAW.PLT").write_bytes(plot(pen(1), pen(2), pen(3), END))
        run("quillan draw </dev/null 2>/dev/null", d)
        if line_widths(d / "DRAW.GEM") != [2, 4, 30]:
            fail(f"{where} pen-file: widths {line_widths(d / 'DRAW.GEM')} for pens 1 to 3, not 2, 4, 30")


def check_batches(examples, where, ext):
    out = "GEM" if ext == "PLT" else "PCX"
    if "batch-keep" in examples:
        with tempfile.TemporaryDirectory() as d:
            d = pathlib.Path(d)
            archive_tree(d, ext)
            r = run(examples["batch-keep"], d)
            a = d / "archive" / "a"
            if (a / f"OLD.{out}").read_bytes() != b"keep":
                fail(f"{where} batch-keep replaced an existing output")
            for made in (a / f"DRAW.{out}", a / "b" / f"MIXED.{out}"):
                if not made.exists() or made.stat().st_size < 100:
                    fail(f"{where} batch-keep did not convert {made.relative_to(d)}")
            log = joblog(d / "jobs.log")
            if len(log) != 5 or sorted(map(str, log.values())) != ["0", "0", "100", "100", "kept"]:
                fail(f"{where} batch-keep joblog: {log}")
            if ext == "PLT" and "failures" in examples:
                # The example as written, in the folder of jobs.log: both
                # cut plots, by their real paths, one with a newline in it.
                shown = run(examples["failures"], d)
                listed = failure_list(shown.stdout.decode(errors="replace"))
                want = sorted([("100", str(d.resolve() / "archive/c/BAD.PLT")),
                               ("100", str(d.resolve() / "archive/c/IT'S A\nBAD.PLT"))])
                if shown.returncode != 1 or sorted(listed) != want:
                    fail(f"{where} failures: status {shown.returncode}, lists {listed}, not {want}")
            if "batch-keep" in examples and ext == "PLT" and re.search(r"\n?awk ", examples["batch-keep"]):
                listed = r.stdout.decode().splitlines()
                if len(listed) != 2 or not listed[0].startswith("100 "):
                    fail(f"{where} batch-keep's failure list: {listed}")
            if "batch-retry" in examples:
                # The files mended, the retry converts both, whatever their
                # names, and each job's latest line is 0.
                for name in ("BAD", "IT'S A\nBAD"):
                    (d / "archive" / "c" / f"{name}.{ext}").write_bytes(GOOD_PLOT)
                run(examples["batch-retry"], d)
                retried = joblog(d / "jobs.log")
                if sorted(map(str, retried.values())) != ["0"] * 4 + ["kept"]:
                    fail(f"{where} batch-retry left {retried}")
                for name in ("BAD", "IT'S A\nBAD"):
                    if not is_complete_metafile(d / "archive" / "c" / f"{name}.GEM"):
                        fail(f"{where} batch-retry left the partial output of {name!r}")
    if "batch-replace" in examples:
        with tempfile.TemporaryDirectory() as d:
            d = pathlib.Path(d)
            archive_tree(d, ext)
            run(examples["batch-replace"], d)
            if (d / "archive" / "a" / f"OLD.{out}").read_bytes() == b"keep":
                fail(f"{where} batch-replace kept an existing output")


with tempfile.TemporaryDirectory() as bin_dir:
    for name in ("quillan", "mervane"):
        os.symlink(programs / name, pathlib.Path(bin_dir) / name)
    have_parallel = shutil.which("parallel") is not None
    readme = readme_examples(source / "README.md")
    quillan_page = page_examples(source / "man" / "quillan.1")
    mervane_page = page_examples(source / "man" / "mervane.1")
    for where, examples in (("README", readme), ("quillan.1", quillan_page), ("mervane.1", mervane_page)):
        if not examples:
            fail(f"{where} has no marked examples")
    # batch-ssh needs an sshd: the batch test runs it, as written.
    # slurm needs a cluster: the Slurm test starts one and runs it, as written.
    expected = {"README": {"batch-keep", "failures", "batch-replace", "batch-retry", "pen-file", "batch-ssh", "slurm"},
                "quillan.1": {"pen-file", "for-loop", "batch-keep", "batch-replace", "batch-retry"},
                "mervane.1": {"replace-one", "batch-keep"}}
    for where, examples in (("README", readme), ("quillan.1", quillan_page), ("mervane.1", mervane_page)):
        if set(examples) != expected[where]:
            fail(f"{where}'s examples are {sorted(examples)}, the test knows {sorted(expected[where])}")

    check_pen_file(readme["pen-file"], "README")
    check_pen_file(quillan_page["pen-file"], "quillan.1")

    with tempfile.TemporaryDirectory() as d:
        d = pathlib.Path(d)
        for name, data in (("draw.plt", GOOD_PLOT), ("Mixed.Plt", GOOD_PLOT), ("UP.PLT", GOOD_PLOT),
                           ("bad.plt", CUT_PLOT), ("notes.txt", b"x")):
            (d / name).write_bytes(data)
        r = run(quillan_page["for-loop"], d)
        for made in ("DRAW.GEM", "MIXED.GEM", "UP.GEM"):
            if not is_complete_metafile(d / made):
                fail(f"quillan.1 for-loop did not convert to {made}")
        if r.stdout.decode().splitlines() != ["bad.plt: status 100"]:
            fail(f"quillan.1 for-loop printed {r.stdout.decode()!r}")

    with tempfile.TemporaryDirectory() as d:
        d = pathlib.Path(d)
        (d / "scans").mkdir()
        (d / "scans" / "page1.prp").write_bytes(raster(16, [[0x0F, 0xF0]]))
        (d / "scans" / "PAGE1.PCX").write_bytes(b"old")
        run(mervane_page["replace-one"], d)
        if (d / "scans" / "PAGE1.PCX").stat().st_size < 128:
            fail("mervane.1 replace-one did not replace scans/PAGE1.PCX")

    if have_parallel:
        check_batches(readme, "README", "PLT")
        check_batches(quillan_page, "quillan.1", "PLT")
        check_batches(mervane_page, "mervane.1", "PRP")
    else:
        print("GNU parallel is not installed: the batch examples are not run")

print(f"{len(failures)} failed" if failures else "every example does what its document says")
sys.exit(1 if failures else 0)
