"""quillan --batch and mervane --batch against single runs: a table of
files, every kind of failure among them, is converted both ways in two
copies of one tree, and the trees must end byte for byte alike, each
file's status in the joblog the single run's exit status. Then the batch
under GNU parallel and xargs with a shared joblog, under a descriptor
limit, and stopped by SIGTERM and resumed. Arguments: the folder of the
built programs."""
import os
import pathlib
import resource
import shlex
import shutil
import signal
import stat
import struct
import subprocess
import sys
import tempfile
import time

programs = pathlib.Path(sys.argv[1]).resolve()
failures = []


def fail(message):
    failures.append(message)
    print("FAIL:", message)


def words(*values):
    return struct.pack("<%dh" % len(values), *values)


def plot(*records):
    """A plot from ("m"|"d", x, y), ("p", pen) and ("e",) records."""
    out = bytearray()
    for r in records:
        if r[0] in "md":
            out += bytes([3 if r[0] == "m" else 4]) + words(r[1], r[2])
        elif r[0] == "p":
            out += bytes([5, r[1]])
        else:
            out += bytes([2])
    return bytes(out)


def raster(width, rows, end=True):
    """A raster print file: its header, each row's count and bytes."""
    out = words(0, 0, width, len(rows), 0)
    for row in rows:
        out += words(len(row)) + bytes(row)
    return out + (words(-1) if end else b"")


DRAWING = plot(("m", 10, 20), ("d", 300, 400), ("p", 3), ("d", -5, 7000), ("e",))
LONG = "N" * 40

# Each case: its files (path: bytes; a path ending in / is a folder, a
# tuple a link to the target), and the input the list names.
QUILLAN_CASES = [
    ({"plain/DRAW.PLT": DRAWING}, "plain/DRAW.PLT"),
    ({"lower/draw.plt": DRAWING}, "lower/draw.plt"),
    ({"old plots/it's a&b.plt": DRAWING}, "old plots/it's a&b.plt"),
    ({"\u00e4rger/\u00e4rger.plt": DRAWING}, "\u00e4rger/\u00e4rger.plt"),
    ({"dotted/a.b.PLT": DRAWING}, "dotted/a.b.PLT"),
    ({"end0/E.PLT": bytes([0])}, "end0/E.PLT"),
    ({"empty/EMPTY.PLT": b""}, "empty/EMPTY.PLT"),
    ({"cut/T.PLT": bytes([3, 1])}, "cut/T.PLT"),
    ({"pen0/P.PLT": plot(("p", 0), ("e",))}, "pen0/P.PLT"),
    ({"pen17/P.PLT": plot(("d", 1, 1), ("p", 17), ("e",))}, "pen17/P.PLT"),
    ({"pens/P.PLT": plot(("p", 1), ("p", 11), ("p", 16), ("e",))}, "pens/P.PLT"),
    ({"penfile/P.PLT": plot(("p", 1), ("p", 2), ("p", 3), ("e",)), "penfile/QUILLAN.PEN": b"2\r\n4\r\n$1E\r\n"},
     "penfile/P.PLT"),
    ({"lowerpen/P.PLT": plot(("p", 1), ("e",)), "lowerpen/quillan.pen": b"7\r\n"}, "lowerpen/P.PLT"),
    ({"badpen/P.PLT": plot(("p", 1), ("e",)), "badpen/QUILLAN.PEN": b"x\r\n"}, "badpen/P.PLT"),
    ({"keep/K.PLT": DRAWING, "keep/K.GEM": b"kept"}, "keep/K.PLT"),
    ({"outdir/O.PLT": DRAWING, "outdir/O.GEM/": None}, "outdir/O.PLT"),
    ({"folderinput/F.PLT/": None}, "folderinput/F.PLT"),
    ({"dangling/D.PLT": ("nowhere.PLT",)}, "dangling/D.PLT"),
    ({"long/%s.PLT" % LONG: DRAWING}, "long/%s.PLT" % LONG),
    ({"missing/.keep": b""}, "missing/GONE.PLT"),
    ({"big/B.PLT": plot(*[("d", i % 12000, (i * 7) % 12000) for i in range(120000)], ("e",))}, "big/B.PLT"),
    ({"TOP.PLT": DRAWING}, "TOP.PLT"),
]

MERVANE_CASES = [
    ({"r/SMALL.PRP": raster(16, [[0xFF, 0x00], [0xAA, 0x55]])}, "r/SMALL.PRP"),
    ({"r/SHORT.PRP": raster(64, [[0x0F], [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]])}, "r/SHORT.PRP"),
    ({"r/EMPTY.PRP": b""}, "r/EMPTY.PRP"),
    ({"r/HEAD.PRP": words(0, 0, 16)}, "r/HEAD.PRP"),
    ({"r/NOEND.PRP": raster(16, [[1, 2]], end=False)}, "r/NOEND.PRP"),
    ({"r/WIDE.PRP": words(0, 0, 16, 1, 0) + words(10000) + bytes(10000)}, "r/WIDE.PRP"),
    ({"r/KEEP.PRP": raster(8, [[1]]), "r/KEEP.PCX": b"kept"}, "r/KEEP.PRP"),
    ({"r/big page.prp": raster(2400, [[i % 256] * 300 for i in range(3000)])}, "r/big page.prp"),
    ({"r/it's.prp": raster(8, [[0x81]])}, "r/it's.prp"),
]


def make_tree(root, cases):
    for files, _ in cases:
        for path, content in files.items():
            target = root / path
            target.parent.mkdir(parents=True, exist_ok=True)
            if path.endswith("/"):
                target.mkdir(exist_ok=True)
            elif isinstance(content, tuple):
                os.symlink(content[0], target)
            else:
                target.write_bytes(content)
    return [case[1] for case in cases]


def snapshot(root, leave_out=()):
    seen = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = pathlib.Path(folder) / name
            rel = str(path.relative_to(root))
            if rel in leave_out:
                continue
            if path.is_symlink():
                seen[rel] = ("link", os.readlink(path))
            elif path.is_dir():
                seen[rel] = ("folder",)
            else:
                seen[rel] = ("file", path.read_bytes(), stat.S_IMODE(path.stat().st_mode))
    return seen


def compare_trees(what, expected, got):
    if expected == got:
        return
    for key in sorted(set(expected) | set(got)):
        if expected.get(key) != got.get(key):
            fail("%s: %s differs from the single runs' (%s, not %s)" %
                 (what, key, str(got.get(key))[:80], str(expected.get(key))[:80]))


def single_runs(program, root, inputs, replace):
    """Each input as the README's recipe runs it; its status and output."""
    statuses, output = [], b""
    for path in inputs:
        folder, _, base = path.rpartition("/")
        name = base[:base.rfind(".")] if "." in base else base
        command = ('cd "$1" && printf y | "$2" "$3" 2>/dev/null' if replace else
                   'cd "$1" && "$2" "$3" </dev/null 2>/dev/null')
        r = subprocess.run(["sh", "-c", command, "sh", str(root / folder) if folder else str(root), program, name],
                           stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        statuses.append(r.returncode)
        output += r.stdout
    return statuses, output


def joblog_lines(path):
    """The joblog's lines after its one header: (exitval, signal, folder, name)."""
    text = pathlib.Path(path).read_bytes().decode("utf-8", "surrogateescape")
    lines = text.split("\n")
    if lines[0] != "Seq\tHost\tStarttime\tJobRuntime\tSend\tReceive\tExitval\tSignal\tCommand":
        fail("%s does not begin with parallel's header: %r" % (path, lines[0]))
    if lines[-1] != "":
        fail("%s does not end with a whole line" % path)
    jobs = []
    begun = set()
    for line in lines[1:-1]:
        if line.startswith("#begun "):
            # The record before a file: its own line, of the same Seq, follows.
            begun.add(line[len("#begun "):].split("\t", 1)[0])
            continue
        columns = line.split("\t", 8)
        if " # not converted: " not in columns[-1] and columns[0] not in begun:
            fail("%s: no begun record before %r" % (path, line))
        if len(columns) != 9 or columns[1] != ":" or not columns[0].isdigit():
            fail("%s: not a joblog line: %r" % (path, line))
            continue
        w = shlex.split(columns[8])
        jobs.append((int(columns[6]), int(columns[7]), w[1], w[w.index(next(x for x in w if x.endswith(("quillan", "mervane")))) + 1]))
    return jobs


def by_file(root, inputs, statuses):
    expected = {}
    for path, status in zip(inputs, statuses):
        folder, _, base = path.rpartition("/")
        name = base[:base.rfind(".")] if "." in base else base
        expected[(str(root / folder) if folder else str(root), name)] = status
    return expected


def check_one_way(program, cases, replace):
    label = "%s %s" % (pathlib.Path(program).name, "--replace" if replace else "keeping")
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        single, batch = work / "single", work / "batch"
        inputs = make_tree(single, cases)
        make_tree(batch, cases)
        if replace and (single / "plain").is_dir():  # a read-only output, refused in either way
            for root in (single, batch):
                (root / "plain/DRAW.GEM").write_bytes(b"old")
                (root / "plain/DRAW.GEM").chmod(0o444)
        statuses, output = single_runs(program, single, inputs, replace)
        args = [program, "--batch", "-0", "--joblog", str(work / "jobs.log")] + (["--replace"] if replace else [])
        r = subprocess.run(args, cwd=batch, input=b"\0".join(p.encode() for p in inputs) + b"\0",
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        want = 1 if any(statuses) else 0
        if r.returncode != want:
            fail("%s: the batch ended %d, not %d: %s" % (label, r.returncode, want, r.stderr[-300:]))
        if r.stdout != output:
            fail("%s: the batch wrote %r to standard output, the single runs %r" % (label, r.stdout[:200], output[:200]))
        compare_trees(label, snapshot(single), snapshot(batch))
        jobs = joblog_lines(work / "jobs.log")
        got = [(j[0], j[1]) for j in jobs]
        if got != [(s, 0) for s in statuses]:
            fail("%s: joblog statuses %s, single runs %s" % (label, got, statuses))
        want_places = list(by_file(batch, inputs, statuses).keys())
        if [(j[2], j[3]) for j in jobs] != want_places:
            fail("%s: the joblog's folders and names are not the list's: %s" % (label, [(j[2], j[3]) for j in jobs][:3]))
        print("%s: %d files, statuses %s" % (label, len(inputs), sorted(set(statuses))))
        return statuses


def check_engines(program, cases):
    """The batch spread by GNU parallel and by xargs, one joblog shared."""
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        single = work / "single"
        inputs = make_tree(single, cases * 1)
        statuses, _ = single_runs(program, single, inputs, False)
        engines = {"xargs": ["xargs", "-0", "-n", "3", "-P", "4", program, "--batch", "--joblog", "+jobs.log"]}
        if shutil.which("parallel"):
            engines["parallel"] = ["parallel", "--pipe", "--recend", "\\0", "--block", "60", "-j", "4", program,
                                   "--batch", "-0", "--joblog", "+jobs.log"]
        else:
            print("GNU parallel is not installed: the batch is spread by xargs alone")
        for engine, command in engines.items():
            root = work / engine
            make_tree(root, cases)
            r = subprocess.run(command, cwd=root, input=b"\0".join(p.encode() for p in inputs) + b"\0",
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            if engine == "parallel" and r.returncode == 0:
                fail("parallel: the batches' failures did not reach parallel's status")
            compare_trees(engine, snapshot(single), snapshot(root, leave_out={"jobs.log"}))
            jobs = joblog_lines(root / "jobs.log")
            got = {(j[2], j[3]): j[0] for j in jobs}
            if len(jobs) != len(inputs) or got != by_file(root, inputs, statuses):
                fail("%s: %d joblog lines for %d files, or statuses not the single runs'" % (engine, len(jobs), len(inputs)))
            print("%s: %d files, one joblog of %d lines" % (engine, len(inputs), len(jobs)))


def check_descriptor_limit(program):
    """Files that fail with their files open, then good ones, under a limit
    of a few descriptors: a batch that left any open would run out."""
    cases = []
    for i in range(40):
        cases.append(({"f%d/P.PLT" % i: plot(("p", 1), ("e",)), "f%d/QUILLAN.PEN" % i: b"x\r\n"}, "f%d/P.PLT" % i))
        cases.append(({"t%d/T.PLT" % i: bytes([3, 1])}, "t%d/T.PLT" % i))
        cases.append(({"g%d/G.PLT" % i: DRAWING}, "g%d/G.PLT" % i))
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        inputs = make_tree(work, cases)

        def limit():
            resource.setrlimit(resource.RLIMIT_NOFILE, (10, 10))

        r = subprocess.run([program, "--batch", "--joblog", "jobs.log"] + inputs, cwd=work, preexec_fn=limit,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        statuses = [j[0] for j in joblog_lines(work / "jobs.log")]
        if statuses != [106, 100, 0] * 40:
            fail("under 10 descriptors the batch's statuses are %s" % sorted(set(statuses)))
        else:
            print("descriptor limit: 120 files, no descriptor left behind")


def check_stop_and_resume(program, make_large):
    """SIGTERM in the middle of a batch, then --resume: every file is
    converted once, the one that was cut again, replacing its part."""
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        single, batch = work / "single", work / "batch"
        big = work / "big.plt"
        subprocess.run([make_large, "plot", "1500000", str(big)], check=True, stdout=subprocess.DEVNULL)
        inputs = []
        for root in (single, batch):
            for i in range(12):
                (root / ("d%02d" % i)).mkdir(parents=True)
                shutil.copy(big, root / ("d%02d" % i) / "BIG.PLT")
                (root / ("d%02d" % i) / "S.PLT").write_bytes(DRAWING)
        inputs = ["d%02d/%s" % (i, n) for i in range(12) for n in ("BIG.PLT", "S.PLT")]
        big.unlink()
        single_runs(program, single, inputs, False)
        expected = snapshot(single)
        shutil.rmtree(single)
        log = work / "jobs.log"
        listing = b"".join(p.encode() + b"\n" for p in inputs)
        landed = False
        for attempt in range(5):
            if log.exists():
                log.unlink()
            for path in batch.rglob("*.GEM"):
                path.unlink()
            p = subprocess.Popen([program, "--batch", "--joblog", str(log)], cwd=batch, stdin=subprocess.PIPE,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            p.stdin.write(listing)
            p.stdin.close()
            deadline = time.time() + 20
            while time.time() < deadline and (not log.exists() or log.read_bytes().count(b"\n") < 4 + attempt):
                time.sleep(0.001)
            p.send_signal(signal.SIGTERM)
            p.wait()
            if p.returncode != -signal.SIGTERM:
                fail("the batch ended %d after SIGTERM, not by the signal" % p.returncode)
            first = joblog_lines(log)
            landed = any(j[1] == signal.SIGTERM for j in first)
            if landed:
                break
        if not landed:
            print("SIGTERM landed between files in 5 tries: the resume is tested without a cut file")
        r = subprocess.run([program, "--batch", "--resume", "--joblog", str(log)], cwd=batch, input=listing,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if r.returncode != 0:
            fail("the resumed batch ended %d: %s" % (r.returncode, r.stderr[-300:]))
        compare_trees("stopped and resumed", expected, snapshot(batch))
        jobs = joblog_lines(log)
        done = {}
        for exitval, sig, folder, name in jobs:
            if sig == 0:
                done[(folder, name)] = done.get((folder, name), 0) + 1
        if len(done) != len(inputs) or set(done.values()) != {1}:
            fail("after the resume, files converted to their end: %d of %d, %s times each" %
                 (len(done), len(inputs), sorted(set(done.values()))))
        cut = [j for j in jobs if j[1] != 0]
        print("stopped after %d lines%s, resumed: every file converted once" %
              (len(first), " (%s/%s cut by SIGTERM)" % (cut[0][2][-3:], cut[0][3]) if cut else ""))


def check_usage(program):
    for args, status, words_said in [(["--batch", "--bogus"], 2, "unknown option"),
                                     (["--batch", "--resume"], 2, "--resume needs --joblog"),
                                     (["--batch", "--list", "/nonexistent/list"], 2, "cannot be read"),
                                     (["--batch", "--joblog", "/nonexistent/dir/jobs.log"], 2, "cannot be written")]:
        r = subprocess.run([program] + args, input=b"", stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if r.returncode != status or words_said.encode() not in r.stderr:
            fail("%s: status %d, %r" % (" ".join(args), r.returncode, r.stderr))
    r = subprocess.run([program, "--batch"], input=b"", stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if r.returncode != 0 or r.stdout or r.stderr:
        fail("an empty list: status %d, %r %r" % (r.returncode, r.stdout, r.stderr))


quillan, mervane = str(programs / "quillan"), str(programs / "mervane")
for program, cases in ((quillan, QUILLAN_CASES), (mervane, MERVANE_CASES)):
    for replace in (False, True):
        check_one_way(program, cases, replace)
    check_usage(program)
check_engines(quillan, QUILLAN_CASES)
check_engines(mervane, MERVANE_CASES)
check_descriptor_limit(quillan)
check_stop_and_resume(quillan, str(programs / "make_large"))

if failures:
    print("%d failures" % len(failures))
    sys.exit(1)
print("all passed")
