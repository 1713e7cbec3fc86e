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
# tuple a link to the target), the input the list names and, when the
# batch does not convert it, what its line's closing comment says: "kept"
# (the output existed) or "not converted" (nothing was run).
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
    ({"keep/K.PLT": DRAWING, "keep/K.GEM": b"kept"}, "keep/K.PLT", "kept"),
    ({"outdir/O.PLT": DRAWING, "outdir/O.GEM/": None}, "outdir/O.PLT", "kept"),
    ({"folderinput/F.PLT/": None}, "folderinput/F.PLT"),
    ({"dangling/D.PLT": ("nowhere.PLT",)}, "dangling/D.PLT"),
    ({"long/%s.PLT" % LONG: DRAWING}, "long/%s.PLT" % LONG, "not converted"),
    ({"missing/.keep": b""}, "missing/GONE.PLT", "not converted"),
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
    ({"r/KEEP.PRP": raster(8, [[1]]), "r/KEEP.PCX": b"kept"}, "r/KEEP.PRP", "kept"),
    ({"r/big page.prp": raster(2400, [[i % 256] * 300 for i in range(3000)])}, "r/big page.prp"),
    ({"r/it's.prp": raster(8, [[0x81]])}, "r/it's.prp"),
]


def make_tree(root, cases):
    for files, *_ in cases:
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


def shell_words(command):
    """The words of a logged command as sh splits and unquotes them (plain
    words, '...', $'...' with its escapes, \\), and its closing # comment."""
    out, word, in_word, i = [], "", False, 0
    while i < len(command):
        c = command[i]
        if c in " \t":
            if in_word:
                out.append(word)
            word, in_word = "", False
        elif c == "#" and not in_word:
            return out, command[i + 1:].lstrip(" ")
        elif c == "\\":
            word, in_word, i = word + command[i + 1:i + 2], True, i + 1
        elif c == "'":
            close = command.index("'", i + 1)
            word, in_word, i = word + command[i + 1:close], True, close
        elif c == "$" and command[i + 1:i + 2] == "'":
            i += 2
            while command[i] != "'":
                if command[i] == "\\":
                    e = command[i + 1]
                    if e == "x":
                        word += chr(int(command[i + 2:i + 4], 16))
                        i += 4
                        continue
                    word += {"n": "\n", "t": "\t", "r": "\r"}.get(e, e)
                    i += 2
                    continue
                word += command[i]
                i += 1
            in_word = True
        else:
            word, in_word = word + c, True
        i += 1
    if in_word:
        out.append(word)
    return out, None


class Job(tuple):
    """A settled line: (exitval, signal, folder, name) and, by name, its
    seq, its closing comment (note) and whether a begun record came first."""


def read_joblog(path, cut_ok=False):
    """Every record of a joblog in order, checked as it is read: one header,
    whole lines (a line ending in \\t#cut only when cut_ok), nine columns,
    each job line after its begun record (same Seq and command), a begun
    record only for a file that was run. Returns (records, cut lines'
    numbers); a record is a dict."""
    text = pathlib.Path(path).read_bytes().decode("utf-8", "surrogateescape")
    lines = text.split("\n")
    if lines[0] != "Seq\tHost\tStarttime\tJobRuntime\tSend\tReceive\tExitval\tSignal\tCommand":
        fail("%s does not begin with parallel's header: %r" % (path, lines[0]))
    if lines[-1] != "":
        fail("%s does not end with a whole line" % path)
    records, cut, open_begun = [], [], {}
    for number, line in enumerate(lines[1:-1], 2):
        if line.endswith("\t#cut"):
            if not cut_ok:
                fail("%s:%d: a line cut short: %r" % (path, number, line))
            cut.append(number)
            continue
        begun = line.startswith("#begun ")
        columns = (line[len("#begun "):] if begun else line).split("\t", 8)
        if len(columns) != 9 or columns[1] != ":" or not columns[0].isdigit():
            fail("%s:%d: not a joblog line: %r" % (path, number, line))
            continue
        w, note = shell_words(columns[8])
        program = next((x for x in w if x.endswith(("quillan", "mervane"))), None)
        if w[:1] != ["cd"] or w[2:3] != ["&&"] or program is None:
            fail("%s:%d: not a translator's command: %r" % (path, number, columns[8]))
            continue
        bare = columns[8].split(" # ")[0] if note is not None else columns[8]
        record = {"number": number, "begun": begun, "seq": int(columns[0]), "exitval": int(columns[6]),
                  "signal": int(columns[7]), "folder": w[1], "name": w[w.index(program) + 1], "note": note,
                  "command": columns[8], "bare": bare}
        key = (record["seq"], bare)
        if begun:
            if record["exitval"] != -1 or record["signal"] != 0 or note is not None:
                fail("%s:%d: a begun record with Exitval %s, Signal %s, comment %r" %
                     (path, number, columns[6], columns[7], note))
            record["settled"] = False
            open_begun[key] = record  # one still open there was killed
        else:
            before = open_begun.pop(key, None)
            record["had_begun"] = before is not None
            if before is not None:
                before["settled"] = True
            if not record["had_begun"] and not (note or "").startswith("not converted"):
                fail("%s:%d: a job line with no begun record before it: %r" % (path, number, line))
        records.append(record)
    return records, cut


def joblog_lines(path, cut_ok=False):
    """The joblog's settled lines, one a file a run: (exitval, signal,
    folder, name), with .seq, .note and .command."""
    jobs = []
    for r in read_joblog(path, cut_ok)[0]:
        if r["begun"]:
            continue
        job = Job((r["exitval"], r["signal"], r["folder"], r["name"]))
        job.seq, job.note, job.command = r["seq"], r["note"], r["command"]
        jobs.append(job)
    return jobs


def unfinished(path):
    """The begun records no line settled: the files under way when the
    process was killed."""
    return [r for r in read_joblog(path)[0] if r["begun"] and not r["settled"]]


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
        notes = [None if replace and case[2:] == ("kept",) else (case[2:] or (None,))[0] for case in cases]
        # A file not converted is a failure of the batch's, whatever a
        # single run's status; a kept one is not.
        want = 1 if any(statuses) or "not converted" in notes else 0
        if r.returncode != want:
            fail("%s: the batch ended %d, not %d: %s" % (label, r.returncode, want, r.stderr[-300:]))
        counts = {"converted": sum(1 for s, n in zip(statuses, notes) if s == 0 and n is None),
                  "failed": sum(1 for s, n in zip(statuses, notes) if s != 0 and n is None),
                  "not converted": notes.count("not converted"), "kept": notes.count("kept")}
        summary = "%s: %d files: %d converted, %d failed, %d not converted%s\n" % (
            pathlib.Path(program).name, len(inputs), counts["converted"], counts["failed"], counts["not converted"],
            ", %d kept as they were" % counts["kept"] if counts["kept"] else "")
        said = r.stderr.decode(errors="replace")
        if not said.startswith(summary):
            fail("%s: the batch's summary is %r, not %r" % (label, said[:200], summary))
        for kind, word in (("failed", "failed"), ("not converted", "not converted")):
            named = [p for p, s, n in zip(inputs, statuses, notes)
                     if (n == "not converted" if kind == "not converted" else s != 0 and n is None)]
            line = next((l for l in said.splitlines() if l.startswith("%s: %s: " % (pathlib.Path(program).name, word))), "")
            if bool(named) != bool(line) or not all(p in line for p in named[:3]) or \
                    (len(named) > 3 and " and %d more" % (len(named) - 3) not in line):
                fail("%s: the batch's %s line %r does not name the first of %s" % (label, word, line, named))
        if r.stdout != output:
            fail("%s: the batch wrote %r to standard output, the single runs %r" % (label, r.stdout[:200], output[:200]))
        compare_trees(label, snapshot(single), snapshot(batch))
        jobs = joblog_lines(work / "jobs.log")
        got = [(j[0], j[1]) for j in jobs]
        if got != [(s, 0) for s in statuses]:
            fail("%s: joblog statuses %s, single runs %s" % (label, got, statuses))
        got_notes = [None if j.note is None else j.note.split(":")[0] for j in jobs]
        if got_notes != notes:
            fail("%s: the lines' comments say %s, not %s" % (label, got_notes, notes))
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
