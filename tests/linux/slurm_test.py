"""The README's Slurm recipe, as written, on a cluster of one node started
here: munge, slurmctld and slurmd with a configuration of the test's own
(its own ports, its own munge socket and key, MaxArraySize 3 so that
qm-array must enlarge its chunks), a tree of 2,500 plots and rasters with
failures of every kind (its list longer than a pipe's buffer beyond the
first task's share), then every output compared with single runs' and
every status on qmview's index page and in the joblogs with the single
runs' statuses, and each task's status with its share's. Then the same
command again after two cut plots were mended: they are converted,
replacing their parts, the files done before are not touched, failures
stay failures. Options after the list, another list and another chunk
refused; a list of the converted files alone (all kept, each task 0),
then --fresh (all replaced); a list with CRLF line ends; a task whose slurmd and step are
killed with SIGKILL in the middle of a big plot, requeued: the cut output
replaced, failures still failures. All it started is stopped. The wall
time and files per second are printed beside GNU parallel's one job a file
on the same tree. Arguments: the folder of the built programs, the
README. Exit 77 where Slurm or munge is missing or the test is not root
(slurmd must be)."""
import json
import os
import pathlib
import re
import signal
import shlex
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time

programs = pathlib.Path(sys.argv[1]).resolve()
readme = pathlib.Path(sys.argv[2]).resolve()
source = readme.parent
failures = []


def fail(message):
    failures.append(message)
    print("FAIL:", message)


for tool in ("munged", "slurmctld", "slurmd", "sbatch", "scontrol"):
    if not shutil.which(tool) and not os.path.exists("/usr/sbin/" + tool):
        print("skipped: %s is missing (tools/install-packages.sh slurm)" % tool)
        sys.exit(77)
if os.geteuid() != 0:
    print("skipped: slurmd runs jobs only as root")
    sys.exit(77)


def example(name):
    lines = readme.read_text().splitlines()
    at = lines.index("<!-- example %s -->" % name) + 1
    while not lines[at].strip():
        at += 1
    block = []
    while at < len(lines) and lines[at].startswith("    "):
        block.append(lines[at][4:])
        at += 1
    return "\n".join(block) + "\n"


def words(*values):
    return struct.pack("<%dh" % len(values), *values)


def plot(seed, cut=False):
    out = bytearray([3]) + words(seed % 1000, 7)
    for i in range(8):
        out += bytes([4]) + words((seed + i * 97) % 12000, (i * 331) % 12000)
    out += bytes([5, 1 + seed % 16])
    return bytes(out[:-3]) if cut else bytes(out + b"\x02")


def raster(seed):
    rows = [bytes([(seed + r) % 256, 0xF0]) for r in range(4)]
    return words(0, 0, 16, len(rows) - 1, 0) + b"".join(words(len(r)) + r for r in rows) + words(-1)


# Folders with long names, so that the list is longer than a pipe's
# buffer (64 KiB) several times over beyond the first task's share.
PART = "part %d of the drawing office's plots, 1987 to 1994, as they were kept on the old server"
SUB = "it's %d, from the cabinet on the second floor's west wing"


def make_tree(root, count=2500):
    for i in range(count):
        folder = root / (PART % (i % 7)) / (SUB % (i % 11))
        folder.mkdir(parents=True, exist_ok=True)
        if i % 5 == 4:
            (folder / ("scan%d.prp" % i)).write_bytes(raster(i) if i % 97 else raster(i)[:9])
        else:
            (folder / ("plot%d.plt" % i)).write_bytes(plot(i, cut=i % 89 == 0))
    bad = root / "bad"
    bad.mkdir()
    (bad / "PEN0.PLT").write_bytes(bytes([5, 0, 2]))
    (bad / "PENS.PLT").write_bytes(plot(1))
    (bad / "QUILLAN.PEN").write_bytes(b"nonsense\r\n")
    (bad / "WIDE.PRP").write_bytes(words(0, 0, 16, 0, 0) + words(10000) + bytes(10000))
    (bad / "KEEP.PLT").write_bytes(plot(2))
    (bad / "KEEP.GEM").write_bytes(b"kept")


def inputs(root):
    found = []
    for folder, dirs, files in os.walk(root):
        dirs.sort()
        for name in sorted(files):
            if name.lower().endswith((".plt", ".prp")):
                found.append(pathlib.Path(folder) / name)
    return found


def snapshot(root):
    return {str(p.relative_to(root)): p.read_bytes() for p in root.rglob("*")
            if p.is_file() and p.suffix in (".GEM", ".PCX")}


def output_of(path):
    stem = path.name[:path.name.rfind(".")].upper()
    return path.parent / (stem + (".GEM" if path.suffix.lower() == ".plt" else ".PCX"))


HEADER = "Seq\tHost\tStarttime\tJobRuntime\tSend\tReceive\tExitval\tSignal\tCommand"


def convert_singly(root, paths):
    """Each input by a single run, as the README's recipe for one file runs
    it: each output's status, by its path from root."""
    statuses = {}
    for path in paths:
        program = "quillan" if path.suffix.lower() == ".plt" else "mervane"
        r = subprocess.run(["sh", "-c", 'cd "$1" && "$2" "$3" </dev/null 2>/dev/null', "sh", str(path.parent),
                            str(programs / program), path.name[:path.name.rfind(".")]], stdout=subprocess.DEVNULL)
        statuses[str(output_of(path).relative_to(root))] = r.returncode
    return statuses


def joblog_outcomes(logs, top):
    """Each file's outcome by the task joblogs as a batch reads them back:
    a begun record (#begun, then a job's columns) before each file, its
    job line after. The latest record decides, but a kept output's line
    leaves what was known before its run began. By the output's path from
    top: [outcome, status, job lines, begun records]."""
    files = {}
    for log in logs:
        lines = log.read_bytes().decode("utf-8", "surrogateescape").split("\n")
        if lines[0] != HEADER:
            fail("%s does not begin with parallel's header: %r" % (log, lines[0]))
        if lines[-1] != "":
            fail("%s does not end with a whole line" % log)
        for line in lines[1:-1]:
            begun = line.startswith("#begun ")
            columns = line[len("#begun "):].split("\t", 8) if begun else line.split("\t", 8)
            m = re.fullmatch(r"(cd .* 2>/dev/null)(?: # (.*))?", columns[-1])
            if len(columns) != 9 or not columns[0].isdigit() or not m or (begun and columns[6] != "-1"):
                fail("%s: not a record of the batch's: %r" % (log.name, line))
                continue
            words = shlex.split(m.group(1))
            at = next(i for i, w in enumerate(words) if w in ("quillan", "mervane"))
            name = words[at + 1][2:] if words[at + 1].startswith("./") else words[at + 1]
            output = pathlib.Path(words[1]) / (name.upper() + (".GEM" if words[at] == "quillan" else ".PCX"))
            f = files.setdefault(str(output.relative_to(top)), [None, None, 0, 0, (None, None)])
            note = m.group(2) or ""
            if begun:
                f[3] += 1
                f[4] = (f[0], f[1])
                f[0], f[1] = "unfinished", -1
                continue
            f[2] += 1
            exitval, signal = int(columns[6]), int(columns[7])
            if note.startswith("kept"):
                if f[0] == "unfinished":
                    f[0], f[1] = f[4]
                if f[0] is None or f[0] == "kept":
                    f[0], f[1] = "kept", exitval
            elif note.startswith("not converted"):
                f[0], f[1] = "not converted", exitval
            else:
                f[0], f[1] = "stopped" if signal else "done" if exitval == 0 else "failed", exitval
    return files


def check_outcomes(what, outcomes, statuses, kept):
    """The joblogs' outcomes against the single runs' statuses: 0 done (or
    kept, for an output that was there before), else failed with it."""
    want = {k: (("kept" if k in kept else "done") if v == 0 else "failed", v) for k, v in statuses.items()}
    got = {k: (f[0], f[1]) for k, f in outcomes.items()}
    if got != want:
        wrong = sorted(k for k in set(got) | set(want) if got.get(k) != want.get(k))
        fail("%s: %d outcomes in the joblogs are not the single runs', first %s: %s, not %s" %
             (what, len(wrong), wrong[:2], [got.get(k) for k in wrong[:2]], [want.get(k) for k in wrong[:2]]))


def page_groups(archive):
    """Every card's group, from the page's data (the page shows the first
    cards alone): "status N" where the joblog gave one, "kept", "stopped
    before its end" and the like."""
    shown = {}
    for part in sorted((archive / ".qmview" / "list").glob("*.js")):
        text = part.read_text()
        for card in json.loads(text[text.index("(") + 1:text.rindex(")")]):
            shown[card[4]] = card[0]
    return shown


def check_page(what, archive, statuses, kept):
    """Each card's group against the single runs' statuses: "status N", or
    "kept" for an output that was there before."""
    shown = page_groups(archive)
    statuses = {k: "kept" if k in kept else "status %d" % v for k, v in statuses.items()}
    if shown != statuses:
        wrong = sorted(k for k in set(shown) | set(statuses) if shown.get(k) != statuses.get(k))
        fail("%s: %d statuses on the index page are not the single runs' (of %d), first %s: %s, not %s" %
             (what, len(wrong), len(statuses), wrong[:2], [shown.get(k) for k in wrong[:2]],
              [statuses.get(k) for k in wrong[:2]]))


def compare_outputs(what, got, expected):
    if got != expected:
        differ = sorted(k for k in set(got) | set(expected) if got.get(k) != expected.get(k))
        fail("%s: %d outputs differ from the single runs', first %s" % (what, len(differ), differ[:3]))


def job_id(stdout):
    """The job's id, as sbatch --parsable writes it (ID or ID;CLUSTER)."""
    m = re.match(rb"\s*(\d+)", stdout)
    return m.group(1).decode() if m else None


def array_tasks(job):
    """The array's tasks as the controller knows them: task: (state, exit code)."""
    r = subprocess.run(["scontrol", "show", "job", "-o", job], env=env, stdout=subprocess.PIPE,
                       stderr=subprocess.DEVNULL, text=True)
    tasks = {}
    for line in r.stdout.splitlines():
        fields = dict(f.split("=", 1) for f in line.split() if "=" in f)
        if fields.get("ArrayJobId") == job:
            tasks[fields.get("ArrayTaskId")] = (fields.get("JobState"), fields.get("ExitCode"), fields)
    return tasks


def check_task_statuses(what, job, chunk, entries, root, statuses):
    """Each task's status is its share's: 1 where one of its files failed."""
    want = {}
    for task in range((len(entries) + chunk - 1) // chunk):
        share = entries[task * chunk:(task + 1) * chunk]
        want[str(task)] = "1:0" if any(statuses[str(output_of(root / e).relative_to(root / "archive"))]
                                       for e in share) else "0:0"
    if job is None:
        fail("%s: sbatch did not say the job's id" % what)
        return
    got = {t: v[1] for t, v in array_tasks(job).items()}
    if got != want:
        fail("%s: the tasks' exit codes are %s, not %s" % (what, got, want))


def processes():
    """Every process: pid: (parent, command line)."""
    found = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                stat_line = pathlib.Path("/proc/%s/stat" % entry).read_text()
                cmdline = pathlib.Path("/proc/%s/cmdline" % entry).read_bytes().replace(b"\0", b" ").decode(
                    errors="replace")
            except OSError:
                continue
            found[int(entry)] = (int(stat_line[stat_line.rindex(")") + 2:].split()[1]), cmdline)
    return found


def node_up(env):
    deadline = time.time() + 60
    while time.time() < deadline:
        r = subprocess.run(["sinfo", "-h", "-o", "%t"], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        if r.stdout.strip() in (b"idle", b"mix", b"alloc"):
            return True
        time.sleep(0.5)
    return False


def check_requeue(work, conf, env):
    """A task's slurmd and step killed with SIGKILL while it converts a big
    plot, after three failures; slurmd started again and the task requeued:
    the cut output is replaced, the failures fail again with their status,
    the files done before are not converted again."""
    names = (["FAIL%d.PLT" % i for i in range(3)] + ["GOOD%d.PLT" % i for i in range(300)] + ["BIG.PLT"] +
             ["AFTER%d.PLT" % i for i in range(3)] + ["SCAN.PRP"])
    roots = (work / "requeue" / "archive", work / "requeue-single" / "archive")
    for root in roots:
        root.mkdir(parents=True)
        subprocess.run([str(programs / "make_large"), "plot", "3000000", str(root / "BIG.PLT")], check=True,
                       stdout=subprocess.DEVNULL)
        for i, name in enumerate(names):
            if name.startswith("FAIL"):
                (root / name).write_bytes(plot(i, cut=True))
            elif name.endswith(".PRP"):
                (root / name).write_bytes(raster(i))
            elif name != "BIG.PLT":
                (root / name).write_bytes(plot(i))
    statuses = convert_singly(roots[1], [roots[1] / n for n in names])
    expected = snapshot(roots[1])
    full = len(expected["BIG.GEM"])
    here = work / "requeue"
    (here / "files.list").write_text("".join("archive/%s\n" % n for n in names))
    log = here / "rq-logs" / "task-0.log"
    big_begun = re.compile(r"^#begun [^\n]*quillan BIG( <| 2>)[^\n]*\n", re.M)
    big_done = re.compile(r"^\d[^\n]*quillan BIG( <| 2>)[^\n]*\n", re.M)
    for attempt in range(3):
        r = subprocess.run(["qm-array", "-l", "rq-logs"] + (["--fresh"] if attempt else []) + ["files.list"],
                           cwd=here, env=env,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        job = job_id(r.stdout)
        if r.returncode != 0 or not job:
            fail("the array to requeue was not submitted: %r" % r.stderr)
            return
        # The task's quillan, found once its joblog is there, then let run
        # a little at a time until it is in the middle of BIG.PLT.
        deadline, batch = time.time() + 60, None
        while time.time() < deadline and batch is None:
            if log.exists():
                batch = next((pid for pid, (_, cmd) in processes().items()
                              if cmd.startswith("quillan --batch") and str(log.resolve()) in cmd), None)
            time.sleep(0.002)
        if batch is None:
            fail("the task's quillan --batch was not seen running")
            return
        os.kill(batch, signal.SIGSTOP)
        cut = False
        while True:
            text = log.read_text()
            if big_done.search(text) or not os.path.exists("/proc/%d" % batch):
                break
            size = (roots[0] / "BIG.GEM").stat().st_size if (roots[0] / "BIG.GEM").exists() else -1
            if big_begun.search(text) and 0 < size < full:
                cut = True
                break
            os.kill(batch, signal.SIGCONT)
            time.sleep(0.0005)
            os.kill(batch, signal.SIGSTOP)
        if cut:
            break
        # BIG.PLT was done between two looks: the array ends, and again.
        os.kill(batch, signal.SIGCONT)
        while subprocess.run(["squeue", "-h", "-j", job], env=env, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL).stdout.strip():
            time.sleep(0.2)
    else:
        fail("the task was not caught in the middle of BIG.PLT in 3 tries")
        return
    # slurmd, the task's step and all under it, killed as a node's failure
    # would end them: the batch first, as a lost node gives it no time. (Its
    # step killed first would orphan its stopped process group, which the
    # kernel wakes with SIGHUP: the batch would then settle the file as a
    # run stopped by that signal, truly, but not as a kill leaves it.)
    everything = processes()
    step = everything[everything[batch][0]][0]  # quillan's parent is the task's bash, its parent the step
    if not everything[step][1].startswith("slurmstepd"):
        fail("the task's bash was not started by slurmstepd but by %r" % everything[step][1])
    under, grew = {step}, True
    while grew:
        more = {pid for pid, (parent, _) in everything.items() if parent in under} - under
        under |= more
        grew = bool(more)
    slurmd = int((work / "slurmd.pid").read_text())
    for pid in [batch, slurmd, step] + sorted(under - {step, batch}):
        os.kill(pid, signal.SIGKILL)
    part = (roots[0] / "BIG.GEM").stat().st_size
    first = joblog_outcomes([log], roots[0].resolve())
    if first.get("BIG.GEM", [None])[0] != "unfinished":
        fail("after the kill, BIG.PLT is %s in the joblog, not unfinished" % first.get("BIG.GEM"))
    if [first.get("FAIL%d.GEM" % i, [None, None])[:2] for i in range(3)] != [["failed", 100]] * 3:
        fail("before the kill, the three failures were %s" % [first.get("FAIL%d.GEM" % i) for i in range(3)])
    # The page, while the task lies killed, says so of BIG.PLT.
    subprocess.run(["qmview", "--index", "archive", "--joblog", "rq-logs"], cwd=here, env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    groups = page_groups(roots[0])
    if groups.get("BIG.GEM") != "stopped before its end" or groups.get("FAIL0.GEM") != "status 100":
        fail("the page after the kill: BIG.GEM %r, FAIL0.GEM %r" % (groups.get("BIG.GEM"), groups.get("FAIL0.GEM")))
    subprocess.run(["slurmd", "-f", str(conf)], check=True, env=env)
    if not node_up(env):
        fail("the node did not come up again")
        return
    # Slurm requeues a batch job its node lost; if it has not within a
    # while, as an operator would.
    deadline, by_hand = time.time() + 240, False
    while time.time() < deadline:
        tasks = array_tasks(job)
        state, _, fields = tasks.get("0", (None, None, {}))
        if int(fields.get("Restarts", "0")) > 0:
            if state == "PENDING" and fields.get("Reason") == "BeginTime":
                subprocess.run(["scontrol", "update", "JobId=%s" % fields["JobId"], "StartTime=now"], env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if state in ("COMPLETED", "FAILED"):
                break
        elif state not in ("RUNNING", "PENDING") or time.time() > deadline - 230:
            by_hand = True
            subprocess.run(["scontrol", "requeue", fields.get("JobId", job)], env=env, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        time.sleep(0.5)
    else:
        fail("the killed task did not end after it was requeued (by scontrol: %s): %s" % (by_hand, array_tasks(job)))
        return
    compare_outputs("the requeued task", snapshot(roots[0]), expected)
    subprocess.run(["qmview", "--index", "archive", "--joblog", "rq-logs"], cwd=here, env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    check_page("the requeued task", roots[0], statuses, set())
    outcomes = joblog_outcomes([log], roots[0].resolve())
    check_outcomes("the requeued task", outcomes, statuses, set())
    if outcomes["BIG.GEM"][2:4] != [1, 2]:
        fail("BIG.PLT: %d job lines and %d begun records, not 1 and 2" % tuple(outcomes["BIG.GEM"][2:4]))
    again = sorted(k for k, f in outcomes.items() if f[3] > 1)
    if again != ["BIG.GEM", "FAIL0.GEM", "FAIL1.GEM", "FAIL2.GEM"]:
        fail("the requeued task converted again %s, not the failures and BIG.PLT" % again[:6])
    check_task_statuses("the requeued task", job, 1000, ["archive/" + n for n in names], here, statuses)
    print("a task killed with its slurmd in the middle of BIG.PLT (%d of %d bytes written), requeued%s: "
          "BIG.PLT converted again, the 3 failures still 100, the other %d files not again" %
          (part, full, " by scontrol" if by_hand else " by Slurm", len(names) - 4))

def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


work = pathlib.Path(tempfile.mkdtemp(prefix="qm-slurm-"))
os.chmod(work, 0o755)
started = []
try:
    host = socket.gethostname().split(".")[0]
    for d in ("state", "spool", "log", "bin"):
        (work / d).mkdir()
    key = work / "munge.key"
    key.write_bytes(os.urandom(1024))
    key.chmod(0o400)
    conf = work / "slurm.conf"
    conf.write_text("\n".join([
        "ClusterName=qmtest", "SlurmctldHost=%s" % host, "SlurmctldPort=%d" % free_port(),
        "SlurmdPort=%d" % free_port(), "SlurmUser=root", "SlurmdUser=root", "AuthType=auth/munge",
        "CredType=cred/munge", "AuthInfo=socket=%s/munge.sock" % work, "StateSaveLocation=%s/state" % work,
        "SlurmdSpoolDir=%s/spool" % work, "SlurmctldPidFile=%s/slurmctld.pid" % work,
        "SlurmdPidFile=%s/slurmd.pid" % work, "SlurmctldLogFile=%s/log/slurmctld.log" % work,
        "SlurmdLogFile=%s/log/slurmd.log" % work, "ProctrackType=proctrack/linuxproc", "TaskPlugin=task/none",
        "JobAcctGatherType=jobacct_gather/none", "AccountingStorageType=accounting_storage/none",
        "JobCompType=jobcomp/none", "SchedulerType=sched/builtin", "SelectType=select/cons_tres",
        "SelectTypeParameters=CR_CPU", "MpiDefault=none", "ReturnToService=2", "MaxArraySize=3",
        "NodeName=%s CPUs=%d State=UNKNOWN" % (host, min(os.cpu_count() or 1, 4)),
        "PartitionName=test Nodes=ALL Default=YES MaxTime=INFINITE State=UP", ""]))
    env = dict(os.environ, SLURM_CONF=str(conf))
    # The programs and qm-array as the package installs them, on PATH.
    for name in ("quillan", "mervane", "qmview"):
        os.symlink(programs / name, work / "bin" / name)
    os.symlink(source / "slurm" / "qm-array", work / "bin" / "qm-array")
    env["PATH"] = "%s:%s" % (work / "bin", env["PATH"])

    subprocess.run(["munged", "--key-file=%s" % key, "--socket=%s/munge.sock" % work,
                    "--pid-file=%s/munged.pid" % work, "--log-file=%s/log/munged.log" % work,
                    "--seed-file=%s/munge.seed" % work, "--force"], check=True, env=env)
    started.append(work / "munged.pid")
    for daemon in ("slurmctld", "slurmd"):
        if subprocess.run([daemon, "-f", str(conf)], env=env).returncode != 0:
            log = work / "log" / ("%s.log" % daemon)
            print(log.read_text(errors="replace")[-2000:] if log.exists() else "(%s wrote no log)" % daemon)
            raise SystemExit("%s did not start" % daemon)
        started.append(work / ("%s.pid" % daemon))
    deadline = time.time() + 60
    while time.time() < deadline:
        r = subprocess.run(["sinfo", "-h", "-o", "%t"], env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        if r.stdout.strip() in (b"idle", b"mix", b"alloc"):
            break
        time.sleep(0.5)
    else:
        print((work / "log" / "slurmd.log").read_text()[-2000:])
        raise SystemExit("the node did not come up")

    # The single runs, the reference.
    single = work / "single" / "archive"
    make_tree(single)
    expected_status = convert_singly(single, inputs(single))
    expected = snapshot(single)
    files = len(expected_status)

    # The README's recipe as written, on the cluster.
    cluster = work / "cluster"
    make_tree(cluster / "archive")
    kept = set(snapshot(cluster / "archive"))  # outputs there before: kept
    start = time.monotonic()
    r = subprocess.run(["bash", "-c", example("slurm")], cwd=cluster, env=env, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE)
    took = time.monotonic() - start
    print(r.stderr.decode(errors="replace").strip())
    if b"2 tasks of up to 1252" not in r.stderr:
        fail("qm-array did not enlarge its chunks to stay within MaxArraySize 3: %r" % r.stderr[-300:])
    compare_outputs("the recipe", snapshot(cluster / "archive"), expected)
    logs = sorted((cluster / "qm-logs").glob("task-*.log"))
    if len(logs) != 2:
        fail("%d task joblogs, not 2: %s" % (len(logs), logs))
    top = (cluster / "archive").resolve()
    check_outcomes("the recipe", joblog_outcomes(logs, top), expected_status, kept)
    check_page("the recipe", cluster / "archive", expected_status, kept)
    # The list, beyond the first task's share, is longer
    # than a pipe holds: a task cut short by a pipe's reader would end
    # with SIGPIPE's 141, though its files were converted.
    entries = [e.decode() for e in (cluster / "files.list").read_bytes().split(b"\0")[:-1]]
    beyond = sum(len(e) + 1 for e in entries[1252:])
    if beyond <= 3 * 65536:
        fail("the list beyond the first task's share is %d bytes, not several pipe buffers" % beyond)
    first_job = job_id(r.stdout)
    check_task_statuses("the recipe", first_job, 1252, entries, cluster, expected_status)
    print("Slurm: %d files in %.1f s, %.0f files/s (2 tasks, submission and the index included); statuses %s; "
          "%d bytes of the list beyond the first task's share" %
          (files, took, files / took, sorted(set(expected_status.values())), beyond))

    # qm-array's own options after the list are refused, and a run again
    # with another list or chunk: nothing is submitted.
    known = len(subprocess.run(["scontrol", "show", "job", "-o"], env=env, stdout=subprocess.PIPE).stdout.splitlines())
    shorter = cluster / "shorter.list"
    shorter.write_bytes(b"".join(e.encode() + b"\0" for e in entries[:-1]))
    for args, said in [(["-0", "files.list", "-c", "5000"], b"after LIST"),
                       (["-0", "files.list", "--wait"], b"after LIST"),
                       (["-0", "-c", "7", "files.list", "--", "--wait"], b"took 1252 files a task"),
                       (["-0", "shorter.list", "--", "--wait"], b"is not the list of the run"),
                       (["files.list", "--", "--wait"], b"with -0 where this does not")]:
        r = subprocess.run(["qm-array"] + args, cwd=cluster, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if r.returncode != 2 or said not in r.stderr:
            fail("qm-array %s: status %d, %r" % (" ".join(args), r.returncode, r.stderr[-300:]))
    now = len(subprocess.run(["scontrol", "show", "job", "-o"], env=env, stdout=subprocess.PIPE).stdout.splitlines())
    if now != known:
        fail("a refused qm-array submitted a job: %d jobs known, then %d" % (known, now))

    # Two cut plots mended, then the same command again: they are converted,
    # replacing their parts; files done before are not converted again; the
    # failures not mended fail again, with their statuses.
    mended, mended_inputs = [], []
    for i in (178, 267):
        rel = pathlib.Path(PART % (i % 7)) / (SUB % (i % 11)) / ("plot%d.plt" % i)
        for root in (single, cluster / "archive"):
            (root / rel).write_bytes(plot(i))
        output_of(single / rel).unlink()  # the single run would keep the part
        mended.append(str(output_of(rel)))
        mended_inputs.append(single / rel)
    if any(expected_status[m] == 0 for m in mended):
        fail("the plots to mend did not fail: %s" % [expected_status[m] for m in mended])
    expected_status.update(convert_singly(single, mended_inputs))
    first_expected, expected = expected, snapshot(single)
    before = {str(p.relative_to(cluster / "archive")): p.stat().st_mtime_ns for p in (cluster / "archive").rglob("*")
              if p.suffix in (".GEM", ".PCX")}
    start = time.monotonic()
    r = subprocess.run(["qm-array", "-0", "files.list", "--", "--wait"], cwd=cluster, env=env,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    took = time.monotonic() - start
    if r.returncode != 1:
        fail("the run again ended %d, not 1 (its failures' status): %r" % (r.returncode, r.stderr[-300:]))
    subprocess.run(["qmview", "--index", "archive", "--joblog", "qm-logs"], cwd=cluster, env=env,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    compare_outputs("the run again", snapshot(cluster / "archive"), expected)
    after = {str(p.relative_to(cluster / "archive")): p.stat().st_mtime_ns for p in (cluster / "archive").rglob("*")
             if p.suffix in (".GEM", ".PCX")}
    touched = sorted(k for k, v in before.items() if expected_status[k] == 0 and k not in mended and after.get(k) != v)
    if touched:
        fail("the run again wrote %d outputs done before, first %s" % (len(touched), touched[:3]))
    for m in mended:
        if after.get(m) == before.get(m):
            fail("the run again did not replace the part of the mended %s" % m)
    outcomes = joblog_outcomes(sorted((cluster / "qm-logs").glob("task-*.log")), top)
    check_outcomes("the run again", outcomes, expected_status, kept)
    check_page("the run again", cluster / "archive", expected_status, kept)
    again = sorted(k for k, f in outcomes.items() if f[2] > 1)
    failed_first = sorted(k for k, v in expected_status.items() if v != 0) + sorted(mended)
    if again != sorted(failed_first):
        fail("the run again converted %d files again, not the %d that had failed: %s" %
             (len(again), len(failed_first), sorted(set(again) ^ set(failed_first))[:3]))
    check_task_statuses("the run again", job_id(r.stdout), 1252, entries, cluster, expected_status)
    print("Slurm, the same command again after 2 plots were mended: %.1f s, %d files converted again "
          "(the failed ones), the other %d passed over" % (took, len(again), files - len(again)))

    # A list of the converted files alone (the kept one left out), into
    # another folder of joblogs:
    # every output is there and kept, every batch ends with 0, and so must
    # each task, though its share is followed by more than a pipe holds.
    good = [e for e in entries if expected_status[str(output_of(cluster / e).relative_to(cluster / "archive"))] == 0
            and str(output_of(cluster / e).relative_to(cluster / "archive")) not in kept]
    (cluster / "good.list").write_bytes(b"".join(e.encode() + b"\0" for e in good))
    r = subprocess.run(["qm-array", "-0", "-l", "good-logs", "good.list", "--", "--wait"], cwd=cluster, env=env,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if r.returncode != 0:
        fail("a list of converted files: qm-array ended %d, not 0: %r" % (r.returncode, r.stderr[-300:]))
    chunk = int(re.search(rb"tasks of up to (\d+)", r.stderr).group(1)) if b"tasks of up to" in r.stderr else 1000
    good_status = {str(output_of(cluster / e).relative_to(cluster / "archive")): 0 for e in good}
    check_outcomes("a list of converted files", joblog_outcomes(sorted((cluster / "good-logs").glob("task-*.log")), top),
                   good_status, set(good_status))
    check_task_statuses("a list of converted files", job_id(r.stdout), chunk, good, cluster, good_status)
    if after != {str(p.relative_to(cluster / "archive")): p.stat().st_mtime_ns
                 for p in (cluster / "archive").rglob("*") if p.suffix in (".GEM", ".PCX")}:
        fail("a list of converted files: outputs were written")
    # --fresh: that folder's joblogs removed and every output replaced.
    r = subprocess.run(["qm-array", "-0", "--fresh", "-l", "good-logs", "good.list", "--", "--wait"], cwd=cluster,
                       env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if r.returncode != 0:
        fail("--fresh: qm-array ended %d, not 0: %r" % (r.returncode, r.stderr[-300:]))
    outcomes = joblog_outcomes(sorted((cluster / "good-logs").glob("task-*.log")), top)
    check_outcomes("--fresh", outcomes, good_status, set())
    if {f[2] for f in outcomes.values()} != {1}:
        fail("--fresh: the earlier joblogs were not removed: %s job lines a file" % sorted({f[2] for f in outcomes.values()}))
    written = {str(p.relative_to(cluster / "archive")): p.stat().st_mtime_ns
               for p in (cluster / "archive").rglob("*") if p.suffix in (".GEM", ".PCX")}
    if any(written[k] == after[k] for k in good_status):
        fail("--fresh: %d outputs were not replaced" % sum(written[k] == after[k] for k in good_status))
    compare_outputs("--fresh", snapshot(cluster / "archive"), expected)

    # A list with CRLF line ends, as an editor elsewhere writes it.
    crlf = work / "crlf"
    make_tree(crlf / "archive", 40)
    make_tree(work / "crlf-single" / "archive", 40)
    crlf_status = convert_singly(work / "crlf-single" / "archive", inputs(work / "crlf-single" / "archive"))
    crlf_kept = set(snapshot(crlf / "archive"))
    listed = [str(p.relative_to(crlf)) for p in inputs(crlf / "archive")]
    (crlf / "files.list").write_bytes(b"".join(e.encode() + b"\r\n" for e in listed))
    r = subprocess.run(["qm-array", "-c", "30", "-l", "crlf-logs", "files.list", "--", "--wait"], cwd=crlf, env=env,
                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if r.returncode != 1:
        fail("the CRLF list: qm-array ended %d, not 1: %r" % (r.returncode, r.stderr[-300:]))
    compare_outputs("the CRLF list", snapshot(crlf / "archive"), snapshot(work / "crlf-single" / "archive"))
    check_outcomes("the CRLF list", joblog_outcomes(sorted((crlf / "crlf-logs").glob("task-*.log")),
                                                    (crlf / "archive").resolve()), crlf_status, crlf_kept)
    check_task_statuses("the CRLF list", job_id(r.stdout), 30, listed, crlf, crlf_status)
    print("a list with CRLF line ends: %d files converted as single runs" % len(listed))

    check_requeue(work, conf, env)

    # GNU parallel's one job a file on the same tree, for comparison.
    if shutil.which("parallel"):
        beside = work / "parallel"
        make_tree(beside / "archive")
        start = time.monotonic()
        subprocess.run(["bash", "-c", "find archive \\( -iname '*.plt' -o -iname '*.prp' \\) -print0 | parallel -0 "
                        "'cd {//} && case {} in *.[pP][lL][tT]) quillan {/.} ;; *) mervane {/.} ;; esac "
                        "</dev/null 2>/dev/null'"], cwd=beside, env=env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        took = time.monotonic() - start
        if snapshot(beside / "archive") != first_expected:
            fail("parallel's outputs differ from the single runs'")
        print("GNU parallel, one job a file: %d files in %.1f s, %.0f files/s" % (files, took, files / took))
finally:
    for pid_file in reversed(started):
        try:
            pid = int(pid_file.read_text())
            os.kill(pid, 15)
            for _ in range(100):
                os.kill(pid, 0)
                time.sleep(0.05)
            os.kill(pid, 9)
        except (OSError, ValueError):
            pass
    left = subprocess.run(["pgrep", "-f", str(work)], stdout=subprocess.PIPE).stdout.split()
    if left:
        fail("processes of the test left running: %s" % left)
    shutil.rmtree(work, ignore_errors=True)

if failures:
    print("%d failures" % len(failures))
    sys.exit(1)
print("all passed")
