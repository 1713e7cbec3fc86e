"""quillan --batch and mervane --batch against single runs: a table of
files, every kind of failure among them, is converted both ways in two
copies of one tree, and the trees must end byte for byte alike, each
file's status in the joblog the single run's exit status. Then the batch
under GNU parallel and xargs with a shared joblog, under a descriptor
limit, and stopped by SIGTERM and resumed. Then a table of what the batch
says of each file against what happened to it (killed, failed, kept, not
converted, spelled two ways, a cut joblog line). Arguments: the folder of the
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
            elif path.is_fifo():
                seen[rel] = ("fifo",)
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
    seq, its closing comment (note) and its command."""
    folder = property(lambda self: self[2])
    name = property(lambda self: self[3])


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
                                     (["--batch", "--joblog", "/nonexistent/dir/jobs.log"], 2, "cannot be written"),
                                     # A joblog that is not there has no account of any file:
                                     # "no failures" would not be true.
                                     (["--batch", "--failures", "--joblog", "/nonexistent/jobs.log"], 2,
                                      "cannot be read")]:
        r = subprocess.run([program] + args, input=b"", stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if r.returncode != status or words_said.encode() not in r.stderr:
            fail("%s: status %d, %r" % (" ".join(args), r.returncode, r.stderr))
    r = subprocess.run([program, "--batch"], input=b"", stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if r.returncode != 0 or r.stdout or r.stderr:
        fail("an empty list: status %d, %r %r" % (r.returncode, r.stdout, r.stderr))


# ---------------------------------------------------------------- the truth table
# What the batch says of each file, case by case, against what happened:
# a file killed mid-way, a failure kept, one file under two spellings,
# the files it does not convert, the options' own files, a folder deeper
# than PATH_MAX, a name that begins with -, a cut joblog line from a full
# disk, FIFOs. Where a single run applies, the batch's outputs and
# statuses are the single run's.


def batch(program, args, cwd, list_bytes=None, timeout=60):
    return subprocess.run([program, "--batch"] + args, cwd=cwd, input=list_bytes if list_bytes is not None else b"",
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)


def single(program, folder, name, replace=False):
    """The README's recipe for one file: its status and its output's bytes
    (None when there is none). Run by bash, as parallel runs it from a
    bash: its cd that fails ends 1 (dash's ends 2)."""
    command = 'cd "$1" && printf y | "$2" "$3" 2>/dev/null' if replace else 'cd "$1" && "$2" "$3" </dev/null 2>/dev/null'
    r = subprocess.run(["bash", "-c", command, "bash", str(folder), program, name], stdin=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL)
    out = pathlib.Path(folder) / (name.upper() + ".GEM")
    return r.returncode, out.read_bytes() if out.exists() else None


def failures_of(program, log, cwd):
    """--failures: its status, its lines split at the tabs, its stderr."""
    r = subprocess.run([program, "--batch", "--failures", "--joblog", str(log)], cwd=cwd, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
    lines = [line.split("\t") for line in r.stdout.decode("utf-8", "surrogateescape").splitlines()]
    lines = [l[:2] + shell_words(l[2])[0] if len(l) == 3 else l for l in lines]  # the path as sh unquotes it
    return r.returncode, lines, r.stderr.decode(errors="replace")


def summary_of(r):
    return r.stderr.decode(errors="replace").splitlines()[:1]


def check_killed(program, make_large, signal_name):
    """A batch killed mid-file (strace makes the 8th write deliver the
    signal): a begun record and no line; the keep recipe again keeps the
    cut output and --failures still lists it; --resume replaces it with
    what a single run makes."""
    label = "killed by %s" % signal_name
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        for root in (work / "a", work / "s"):
            root.mkdir()
            subprocess.run([make_large, "plot", "3000000", str(root / "F.PLT")], check=True, stdout=subprocess.DEVNULL)
            (root / "G.PLT").write_bytes(DRAWING)
        status, whole = single(program, work / "s", "F")
        _, small = single(program, work / "s", "G")
        if status != 0 or whole is None:
            fail("%s: the single run of the large plot ended %d" % (label, status))
            return
        log = work / "jobs.log"
        r = subprocess.run(["strace", "-qq", "-o", "/dev/null", "-e", "trace=write", "-e",
                            "inject=write:signal=%s:when=8" % signal_name, program, "--batch", "--joblog", str(log),
                            "a/F.PLT", "a/G.PLT"], cwd=work, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           stdin=subprocess.DEVNULL, timeout=120)
        if r.returncode != -getattr(signal, signal_name):
            fail("%s: the batch ended %d, not by the signal" % (label, r.returncode))
        cut = (work / "a/F.GEM").read_bytes() if (work / "a/F.GEM").exists() else None
        left = unfinished(log)
        if [(u["folder"], u["name"]) for u in left] != [(str(work / "a"), "F")] or joblog_lines(log):
            fail("%s: the joblog holds %s unfinished and %s settled, not F under way" %
                 (label, [u["name"] for u in left], joblog_lines(log)))
        if cut is None or len(cut) >= len(whole):
            fail("%s: the output under way is %s bytes of %d, not a part" % (label, cut and len(cut), len(whole)))
        if (work / "a/G.GEM").exists():
            fail("%s: the file after the killed one was converted" % label)
        listed = failures_of(program, log, work)
        if listed[0] != 1 or [l[0] + "|" + l[2] for l in listed[1]] != ["-|%s/F.PLT" % (work / "a")] or \
                "stopped before its end" not in listed[1][0][1]:
            fail("%s: --failures said %s" % (label, listed))
        # The keep recipe again: the cut output is there, so it is kept (no
        # conversion), and the file stays unfinished.
        r = batch(program, ["--joblog", "+" + str(log), "a/F.PLT", "a/G.PLT"], work)
        jobs = joblog_lines(log)
        if r.returncode != 0 or [(j.name, j.note) for j in jobs] != [("F", "kept: F.GEM exists"), ("G", None)]:
            fail("%s, kept: status %d, lines %s" % (label, r.returncode, [(j.name, j.note) for j in jobs]))
        if summary_of(r) != ["quillan: 2 files: 1 converted, 0 failed, 0 not converted, 1 kept as they were"]:
            fail("%s, kept: the summary is %s" % (label, summary_of(r)))
        if (work / "a/F.GEM").read_bytes() != cut:
            fail("%s: keeping changed the cut output" % label)
        listed = failures_of(program, log, work)
        if listed[0] != 1 or [l[0] + "|" + l[2] for l in listed[1]] != ["-|%s/F.PLT" % (work / "a")]:
            fail("%s: after the keep, --failures said %s" % (label, listed))
        r = batch(program, ["--resume", "--joblog", str(log), "a/F.PLT", "a/G.PLT"], work)
        if r.returncode != 0 or summary_of(r) != ["quillan: 2 files: 1 converted, 0 failed, 0 not converted, 1 done before"]:
            fail("%s, resumed: status %d, %s" % (label, r.returncode, summary_of(r)))
        if (work / "a/F.GEM").read_bytes() != whole or (work / "a/G.GEM").read_bytes() != small:
            fail("%s: after --resume the outputs are not the single runs'" % label)
        last = joblog_lines(log)[-1]
        if (last.name, last.note, last[0]) != ("F", None, 0) or "printf y | " not in last.command:
            fail("%s: the resume's line is %s %r" % (label, tuple(last), last.command))
        listed = failures_of(program, log, work)
        if listed[:2] != (0, []):
            fail("%s: after the resume --failures said %s" % (label, listed))
        print("%s mid-file (%d of %d bytes): unfinished, kept as unfinished, resumed to the single run's output" %
              (label, len(cut or b""), len(whole)))


def check_failure_kept(program):
    """A failed file (100, its partial output left), the keep recipe run
    again: still 100 in --failures; --resume passes over it,
    --resume-failed converts it again, replacing."""
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        for root in ("c", "s"):
            (work / root).mkdir()
            (work / root / "BAD.PLT").write_bytes(DRAWING[:-3])
        want_status, partial = single(program, work / "s", "BAD")
        log = work / "jobs.log"
        r = batch(program, ["--joblog", str(log), "c/BAD.PLT"], work)
        got = (work / "c/BAD.GEM").read_bytes() if (work / "c/BAD.GEM").exists() else None
        if (r.returncode, got, [j[0] for j in joblog_lines(log)]) != (1, partial, [want_status]) or want_status != 100:
            fail("failed file: batch %d, joblog %s, output as the single run's: %s (single run %d)" %
                 (r.returncode, [j[0] for j in joblog_lines(log)], got == partial, want_status))
        if not any(l.startswith("quillan: failed: c/BAD.PLT (status 100") for l in r.stderr.decode().splitlines()):
            fail("failed file: the batch said %r" % r.stderr)
        r = batch(program, ["--joblog", "+" + str(log), "c/BAD.PLT"], work)
        if r.returncode != 0 or joblog_lines(log)[-1].note != "kept: BAD.GEM exists":
            fail("failed file, kept: status %d, line %r" % (r.returncode, joblog_lines(log)[-1].command))
        listed = failures_of(program, log, work)
        if listed[0] != 1 or [(l[0], l[2]) for l in listed[1]] != [("100", "%s/BAD.PLT" % (work / "c"))]:
            fail("failed file, kept: --failures said %s" % (listed,))
        (work / "c/BAD.PLT").write_bytes(DRAWING)
        (work / "s/BAD.PLT").write_bytes(DRAWING)
        r = batch(program, ["--resume", "--joblog", str(log), "c/BAD.PLT"], work)
        if r.returncode != 0 or (work / "c/BAD.GEM").read_bytes() != partial or "1 done before" not in r.stderr.decode():
            fail("failed file: --resume did not pass it over: %d %r" % (r.returncode, r.stderr))
        r = batch(program, ["--resume-failed", "--joblog", str(log), "c/BAD.PLT"], work)
        want = single(program, work / "s", "BAD", replace=True)[1]
        if r.returncode != 0 or (work / "c/BAD.GEM").read_bytes() != want:
            fail("failed file: --resume-failed did not replace its output: %d %r" % (r.returncode, r.stderr))
        if failures_of(program, log, work)[:2] != (0, []):
            fail("failed file: after --resume-failed --failures said %s" % (failures_of(program, log, work),))
        print("failed file: 100 with its part, kept, still 100, passed over by --resume, replaced by --resume-failed")


def check_identity(program):
    """One file under several spellings of its path (./, a link to its
    folder, .., a name of another case) is one file of the joblog."""
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        (work / "archive/Sub").mkdir(parents=True)
        (work / "archive/Sub/x.plt").write_bytes(DRAWING)
        os.symlink("archive/Sub", work / "link")
        log = work / "jobs.log"
        r = batch(program, ["--joblog", str(log), "archive/Sub/x.plt"], work)
        (work / "archive/Sub/X.GEM").write_bytes(b"marker")
        spellings = ["./archive/Sub/x.plt", "link/x.plt", "archive/Sub/../Sub/x.plt", "archive//Sub/X.plt"]
        before = log.read_bytes()
        r = batch(program, ["--resume", "--joblog", str(log)] + spellings, work)
        if r.returncode != 0 or log.read_bytes() != before or (work / "archive/Sub/X.GEM").read_bytes() != b"marker" \
                or summary_of(r) != ["quillan: 4 files: 0 converted, 0 failed, 0 not converted, 4 done before"]:
            fail("identity: --resume with %s: status %d, %s, joblog grew by %r" %
                 (spellings, r.returncode, summary_of(r), log.read_bytes()[len(before):][:300]))
        else:
            print("identity: %d spellings of one converted file passed over" % len(spellings))


def check_not_converted(program):
    """Each file the batch does not convert, alone: status 1, said so on
    its line and in the summary, the line's Exitval the single run's where
    one applies; a FIFO does not keep the batch waiting."""
    # entry, files to make, single run's folder and name (None: none
    # applies, it would wait), Exitval, no begun record (None: refused by
    # the run as it opens the file, after its begun record, or before it), the reason's words
    cases = [
        ("m/GONE.PLT", {"m/.keep": b""}, ("m", "GONE"), 0, False, "the input is missing"),
        ("nofolder/F.PLT", {}, ("nofolder", "F"), 1, True, "nofolder is missing"),
        ("n/%s.PLT" % LONG, {"n/%s.PLT" % LONG: DRAWING}, ("n", LONG), 0, True, "longer than the 32 characters"),
        ("x\\y.plt", {}, ("x", "y"), 1, True, "/x is missing"),
        ("f/P.PLT", {"f/P.PLT": "fifo"}, None, 0, None, "P.PLT is not a regular file"),
        ("g/P.PLT", {"g/P.PLT": DRAWING, "g/QUILLAN.PEN": "fifo"}, None, 0, None, "QUILLAN.PEN is not a regular file"),
        ("h/P.PLT", {"h/P.PLT": DRAWING, "h/quillan.pen": "fifo"}, None, 0, None, "is not a regular file"),
        ("d/P.PLT", {"d/P.PLT": "device"}, None, 0, None, "P.PLT is not a regular file"),
    ]
    for entry, files, single_place, exitval, no_begun, reason in cases:
        with tempfile.TemporaryDirectory() as work:
            work = pathlib.Path(work)
            for path, content in files.items():
                (work / path).parent.mkdir(parents=True, exist_ok=True)
                if content == "fifo":
                    os.mkfifo(work / path)
                elif content == "device":  # another /dev/null
                    os.mknod(work / path, stat.S_IFCHR | 0o666, os.makedev(1, 3))
                else:
                    (work / path).write_bytes(content)
            before = snapshot(work)
            log = work / "jobs.log"
            try:
                r = batch(program, ["--joblog", str(log), entry], work, timeout=30)
            except subprocess.TimeoutExpired:
                fail("not converted %s: the batch waited" % entry)
                continue
            jobs, records = joblog_lines(log), read_joblog(log)[0]
            said = r.stderr.decode(errors="replace").splitlines()
            if r.returncode != 1 or said[:1] != ["quillan: 1 files: 0 converted, 0 failed, 1 not converted"] or \
                    not any(l.startswith("quillan: not converted: %s (" % entry) for l in said):
                fail("not converted %s: status %d, %s" % (entry, r.returncode, said))
            if len(jobs) != 1 or not (jobs[0].note or "").startswith("not converted: ") or jobs[0][0] != exitval \
                    or reason not in jobs[0].note \
                    or (no_begun and len(records) != 1):
                fail("not converted %s: its records %s" % (entry, [rec["command"][-80:] for rec in records]))
            if snapshot(work, leave_out={"jobs.log"}) != before:
                fail("not converted %s: the tree changed" % entry)
            listed = failures_of(program, log, work)
            if listed[0] != 1 or len(listed[1]) != 1 or not listed[1][0][1].startswith("not converted: "):
                fail("not converted %s: --failures said %s" % (entry, listed))
            if single_place is not None:
                status = single(program, work / single_place[0], single_place[1])[0]
                if status != jobs[0][0]:
                    fail("not converted %s: Exitval %d, the single run's %d" % (entry, jobs[0][0], status))
    # With its folder there, x\y.plt is x's Y.
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        for root in ("x", "s"):
            (work / root).mkdir()
            (work / root / "y.plt").write_bytes(DRAWING)
        r = batch(program, ["x\\y.plt"], work)
        if r.returncode != 0 or (work / "x/Y.GEM").read_bytes() != single(program, work / "s", "y")[1]:
            fail("x\\y.plt with x there: status %d, %r" % (r.returncode, r.stderr))
    print("not converted: %d cases, each said on its line, in the summary and the status" % len(cases))


def check_exact_names(program):
    """--joblog and --list take their files exactly as named."""
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        for name in ("A.PLT", "B.PLT"):
            (work / name).write_bytes(DRAWING)
        (work / "NOTES.TXT").write_bytes(b"mine\n")
        (work / "FILES.LIST").write_bytes(b"B.PLT\n")
        # No notes.txt yet: it gives no account of any file, and "no
        # failures" would not be true; NOTES.TXT is another file.
        r = subprocess.run([program, "--batch", "--failures", "--joblog", "notes.txt"], cwd=work,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL)
        if r.returncode != 2 or "cannot be read" not in r.stderr.decode() or r.stdout:
            fail("--failures --joblog notes.txt, none there but NOTES.TXT: status %d, %r %r" %
                 (r.returncode, r.stdout, r.stderr))
        r = batch(program, ["--list", "files.list", "--joblog", "notes.txt"], work)
        if r.returncode != 2 or "cannot be read" not in r.stderr.decode() or (work / "B.GEM").exists():
            fail("--list files.list with FILES.LIST alone: status %d, %r" % (r.returncode, r.stderr))
        (work / "files.list").write_bytes(b"A.PLT\n")
        r = batch(program, ["--list", "files.list", "--joblog", "notes.txt"], work)
        if r.returncode != 0 or not (work / "A.GEM").exists() or (work / "B.GEM").exists():
            fail("--list files.list beside FILES.LIST: status %d, A %s, B %s" %
                 (r.returncode, (work / "A.GEM").exists(), (work / "B.GEM").exists()))
        if (work / "NOTES.TXT").read_bytes() != b"mine\n" or [j.name for j in joblog_lines(work / "notes.txt")] != ["A"]:
            fail("--joblog notes.txt beside NOTES.TXT: NOTES.TXT holds %r" % (work / "NOTES.TXT").read_bytes())
    print("--list and --joblog: their files named exactly")


def check_deep_folder(program):
    """A folder deeper than PATH_MAX is refused, and the current folder's
    file of that name is left alone."""
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        levels = [("%02d" % i) + "d" * 198 for i in range(30)]
        fd = os.open(work, os.O_RDONLY | os.O_DIRECTORY)
        for level in levels:
            os.mkdir(level, dir_fd=fd)
            below = os.open(level, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            os.close(fd)
            fd = below
        plt = os.open("P.PLT", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd)
        os.write(plt, DRAWING)
        os.close(plt)
        (work / "P.PLT").write_bytes(plot(("d", 1, 1), ("e",)))
        entry = "/".join(levels) + "/P.PLT"
        (work / "deep.list").write_bytes(entry.encode() + b"\n")
        r = batch(program, ["--list", "deep.list", "--joblog", "jobs.log"], work)
        deep_output = "P.GEM" in os.listdir(fd)
        os.close(fd)
        jobs = joblog_lines(work / "jobs.log")
        if r.returncode != 1 or (work / "P.GEM").exists() or deep_output or len(jobs) != 1 or \
                not (jobs[0].note or "").startswith("not converted") or "1 not converted" not in r.stderr.decode():
            fail("a folder of %d bytes: status %d, P.GEM here %s, there %s, %s, %r" %
                 (len(entry), r.returncode, (work / "P.GEM").exists(), deep_output, [j.note for j in jobs],
                  r.stderr[:300]))
        else:
            print("a folder of %d bytes: not converted, the current folder's P.PLT left alone" % len(entry))


def check_options_and_dash(program):
    """Options after paths, --, and a name beginning with -: its logged
    command, run by sh, makes the same output."""
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        (work / "-x.plt").write_bytes(DRAWING)
        (work / "a.plt").write_bytes(plot(("d", 5, 5), ("e",)))
        r = batch(program, ["a.plt", "--joblog", "jobs.log", "--", "-x.plt"], work)
        jobs = joblog_lines(work / "jobs.log")
        if r.returncode != 0 or [(j[0], j.name) for j in jobs] != [(0, "A" if False else "a"), (0, "./-x")]:
            fail("options after paths and --: status %d, lines %s, %r" % (r.returncode, [tuple(j) for j in jobs], r.stderr))
            return
        made = (work / "-X.GEM").read_bytes()
        (work / "-X.GEM").unlink()
        sh = subprocess.run(["sh", "-c", jobs[1].command], env=dict(os.environ, PATH="%s:%s" % (programs, os.environ["PATH"])))
        if sh.returncode != 0 or not (work / "-X.GEM").exists() or (work / "-X.GEM").read_bytes() != made:
            fail("the logged command of -x.plt, run by sh, ended %d and made another output" % sh.returncode)
        r = batch(program, ["--joblog", "j2.log", "-x.plt"], work)
        if r.returncode != 2 or "unknown option" not in r.stderr.decode():
            fail("-x.plt without --: status %d, %r" % (r.returncode, r.stderr))
        print("options after paths, --, -x.plt: its logged command makes the same output")


def check_cut_joblog(program):
    """A joblog line cut by a full disk (a small tmpfs in a mount namespace
    of the test's own), then an append: the cut line ended and passed over,
    the next whole."""
    if subprocess.run(["unshare", "-m", "true"], stderr=subprocess.DEVNULL).returncode != 0:
        print("no mount namespaces here: the cut joblog line is not tested")
        return
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        (work / "disk").mkdir()
        inputs = []
        for i in range(60):
            (work / ("f%02d" % i)).mkdir()
            (work / ("f%02d" % i) / "P.PLT").write_bytes(DRAWING)
            inputs.append("f%02d/P.PLT" % i)
        (work / "first.list").write_bytes(b"f00/P.PLT\n")
        (work / "rest.list").write_bytes("".join(p + "\n" for p in inputs[1:40]).encode())
        (work / "more.list").write_bytes("".join(p + "\n" for p in inputs[40:]).encode())
        script = r"""
          mount -t tmpfs -o size=256k none disk || exit 77
          "$1" --batch --list first.list --joblog disk/jobs.log 2>/dev/null
          dd if=/dev/zero of=disk/filler bs=4k 2>/dev/null
          "$1" --batch --list rest.list --joblog +disk/jobs.log 2>full.err; echo $? > full.status
          rm disk/filler
          "$1" --batch --list more.list --joblog +disk/jobs.log 2>more.err; echo $? > more.status
          "$1" --batch --failures --joblog disk/jobs.log >failures.out 2>failures.err
          cp disk/jobs.log jobs.log
        """
        r = subprocess.run(["unshare", "-m", "sh", "-c", script, "sh", program], cwd=work)
        if r.returncode == 77:
            print("no tmpfs could be mounted here: the cut joblog line is not tested")
            return
        full_status, full_err = (work / "full.status").read_text().strip(), (work / "full.err").read_text()
        if full_status != "2" or "cannot be written" not in full_err:
            fail("full disk: the batch ended %s: %r" % (full_status, full_err))
        records, cut = read_joblog(work / "jobs.log", cut_ok=True)
        lines = (work / "jobs.log").read_bytes().split(b"\n")
        if len(cut) != 1 or (work / "more.status").read_text().strip() != "0":
            fail("full disk, appended: %d cut lines, the append ended %s" % (len(cut), (work / "more.status").read_text()))
            return
        after = lines[cut[0]]  # the line after the cut one (numbers count from 1)
        if not after.startswith(b"#begun 1\t") or b"f40" not in after:
            fail("full disk: the line after the cut one is %r" % after)
        said = "jobs.log:%d: passed over: it was cut short" % cut[0]
        if said not in (work / "failures.err").read_text():
            fail("full disk: --failures said %r, not %r" % ((work / "failures.err").read_text(), said))
        print("full disk: the line cut at %d ended with #cut, passed over, the append's lines whole" % cut[0])


def check_progress_on_terminal(program):
    """On a terminal the batch draws a progress line, then its summary."""
    import pty
    with tempfile.TemporaryDirectory() as work:
        work = pathlib.Path(work)
        for name in ("A", "B", "C"):
            (work / (name + ".PLT")).write_bytes(DRAWING)
        master, slave = pty.openpty()
        p = subprocess.Popen([program, "--batch", "A.PLT", "B.PLT", "C.PLT"], cwd=work, stderr=slave,
                             stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        os.close(slave)
        seen = b""
        while True:
            try:
                chunk = os.read(master, 4096)
            except OSError:
                break
            if not chunk:
                break
            seen += chunk
        p.wait()
        os.close(master)
        if p.returncode != 0 or b"\rquillan: 1 files: 1 converted" not in seen or \
                not seen.endswith(b"\r\x1b[Kquillan: 3 files: 3 converted, 0 failed, 0 not converted\r\n"):
            fail("on a terminal: status %d, %r" % (p.returncode, seen))
        else:
            print("on a terminal: a progress line, then the summary")


def check_unwritable_joblog(program):
    with tempfile.TemporaryDirectory() as work:
        (pathlib.Path(work) / "A.PLT").write_bytes(DRAWING)
        r = batch(program, ["--joblog", "/dev/full", "A.PLT"], work)
        if r.returncode != 2 or "cannot be written" not in r.stderr.decode():
            fail("--joblog /dev/full: status %d, %r" % (r.returncode, r.stderr))


quillan, mervane = str(programs / "quillan"), str(programs / "mervane")
for program, cases in ((quillan, QUILLAN_CASES), (mervane, MERVANE_CASES)):
    for replace in (False, True):
        check_one_way(program, cases, replace)
    check_usage(program)
check_engines(quillan, QUILLAN_CASES)
check_engines(mervane, MERVANE_CASES)
check_descriptor_limit(quillan)
check_stop_and_resume(quillan, str(programs / "make_large"))

check_killed(quillan, str(programs / "make_large"), "SIGKILL")
check_killed(quillan, str(programs / "make_large"), "SIGQUIT")
check_failure_kept(quillan)
check_identity(quillan)
check_not_converted(quillan)
check_exact_names(quillan)
check_deep_folder(quillan)
check_options_and_dash(quillan)
check_cut_joblog(quillan)
check_progress_on_terminal(quillan)
check_unwritable_joblog(quillan)

if failures:
    print("%d failures" % len(failures))
    sys.exit(1)
print("all passed")
