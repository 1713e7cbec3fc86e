"""The README's Slurm recipe, as written, on a cluster of one node started
here: munge, slurmctld and slurmd with a configuration of the test's own
(its own ports, its own munge socket and key, MaxArraySize 3 so that
qm-array must enlarge its chunks), a tree of 2,500 plots and rasters with
failures of every kind, then every output compared with single runs' and
every status on qmview's index page with the single runs' statuses. All it
started is stopped. The wall time and files per second are printed beside
GNU parallel's one job a file on the same tree. Arguments: the folder of
the built programs, the README. Exit 77 where Slurm or munge is missing
or the test is not root (slurmd must be)."""
import os
import pathlib
import re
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


def make_tree(root):
    for i in range(2500):
        folder = root / ("part %d" % (i % 7)) / ("it's %d" % (i % 11))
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
        subprocess.run([daemon, "-f", str(conf)], check=True, env=env)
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
    expected_status = {}
    for path in inputs(single):
        program = "quillan" if path.suffix.lower() == ".plt" else "mervane"
        r = subprocess.run(["sh", "-c", 'cd "$1" && "$2" "$3" </dev/null 2>/dev/null', "sh", str(path.parent),
                            str(programs / program), path.name[:path.name.rfind(".")]], stdout=subprocess.DEVNULL)
        expected_status[str(output_of(path).relative_to(single))] = r.returncode
    expected = snapshot(single)
    files = len(expected_status)

    # The README's recipe as written, on the cluster.
    cluster = work / "cluster"
    make_tree(cluster / "archive")
    start = time.monotonic()
    r = subprocess.run(["bash", "-c", example("slurm")], cwd=cluster, env=env, stdout=subprocess.PIPE,
                       stderr=subprocess.PIPE)
    took = time.monotonic() - start
    print(r.stderr.decode(errors="replace").strip())
    if b"2 tasks of up to 1252" not in r.stderr:
        fail("qm-array did not enlarge its chunks to stay within MaxArraySize 3: %r" % r.stderr[-300:])
    got = snapshot(cluster / "archive")
    if got != expected:
        differ = sorted(k for k in set(got) | set(expected) if got.get(k) != expected.get(k))
        fail("%d outputs differ from the single runs', first %s" % (len(differ), differ[:3]))
    logs = sorted((cluster / "qm-logs").glob("task-*.log"))
    if len(logs) != 2:
        fail("%d task joblogs, not 2: %s" % (len(logs), logs))
    # Every card, from the page's data (the page shows the first cards
    # alone): its group is "status N" where the joblog gave one.
    import json
    shown = {}
    for part in sorted((cluster / "archive" / ".qmview" / "list").glob("*.js")):
        text = part.read_text()
        for card in json.loads(text[text.index("(") + 1:text.rindex(")")]):
            if card[0].startswith("status "):
                shown[card[4]] = int(card[0].split()[1])
    if shown != expected_status:
        wrong = sorted(k for k in set(shown) | set(expected_status) if shown.get(k) != expected_status.get(k))
        fail("%d statuses on the index page are not the single runs' (of %d), first %s: %s, not %s" %
             (len(wrong), files, wrong[:2], [shown.get(k) for k in wrong[:2]], [expected_status.get(k) for k in wrong[:2]]))
    print("Slurm: %d files in %.1f s, %.0f files/s (2 tasks, submission and the index included); statuses %s" %
          (files, took, files / took, sorted(set(expected_status.values()))))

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
        if snapshot(beside / "archive") != expected:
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
