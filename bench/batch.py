"""Files per second over a tree of small plots and rasters, the way an
archive is converted: the README's one-job-a-file recipe under GNU
parallel, the batch mode spread by parallel and by xargs, one batch
process alone, and `parallel true` a file (the engine's own cost of a
job, with no program). Every way starts from the same tree with no
outputs, on the same cores, and its outputs are compared with the
recipe's. Then qmview's index of the converted tree, and its drawing of
every metafile, on one core and on all. One run of each: the figures are
ratios of one run. Usage: batch.py BUILD DATA [FILES]"""
import os
import pathlib
import shutil
import struct
import subprocess
import sys
import time

build, data = pathlib.Path(sys.argv[1]).resolve(), pathlib.Path(sys.argv[2]).resolve()
files = int(sys.argv[3]) if len(sys.argv) > 3 else 20000
quillan, mervane, qmview = (str(build / p) for p in ("quillan", "mervane", "qmview"))
cores = os.cpu_count() or 1
tree = data / "archive"


def plot(seed):
    out = bytearray([3]) + struct.pack("<hh", seed % 12000, 0)
    for i in range(60):
        out += bytes([4]) + struct.pack("<hh", (seed * 7 + i * 131) % 12000, (i * 977) % 12000)
        if i % 20 == 0:
            out += bytes([5, 1 + i % 16])
    return bytes(out + b"\x02")


def raster(seed):
    rows = [bytes([(seed + r) % 256] * 40) for r in range(50)]
    return struct.pack("<5h", 0, 0, 320, len(rows) - 1, 0) + b"".join(struct.pack("<h", 40) + r for r in rows) + \
        struct.pack("<h", -1)


def make_tree():
    """FILES inputs, one in six a raster, in 100 folders of 10 each, with
    blanks and quotes in some names."""
    if tree.exists():
        shutil.rmtree(tree)
    for i in range(files):
        folder = tree / ("set %02d" % (i % 100)) / ("box %d's" % (i // 1000 % 10))
        folder.mkdir(parents=True, exist_ok=True)
        if i % 6 == 5:
            (folder / ("scan %d.prp" % i)).write_bytes(raster(i))
        else:
            (folder / ("plot %d.plt" % i)).write_bytes(plot(i))


def clear_outputs():
    for path in tree.rglob("*"):
        if path.suffix in (".GEM", ".PCX", ".log"):
            path.unlink()


def outputs():
    return {str(p.relative_to(tree)): p.read_bytes() for p in tree.rglob("*") if p.suffix in (".GEM", ".PCX")}


FIND = "find . \\( -iname '*.plt' -o -iname '*.prp' \\) -print0"
WAYS = {
    "README recipe (a job a file)": FIND + " | parallel -0 -j %d --joblog jobs.log "
    "'cd {//} && case {} in *.plt|*.PLT) quillan {/.} ;; *) mervane {/.} ;; esac </dev/null 2>/dev/null'" % cores,
    "parallel true (a job a file)": FIND + " | parallel -0 -j %d true" % cores,
    "batch under parallel --pipe": "%s -iname '*.plt' -print0 | parallel --pipe --recend '\\0' --block 64k -j %d "
    "quillan --batch -0 --joblog +jobs.log && %s -iname '*.prp' -print0 | parallel --pipe --recend '\\0' "
    "--block 64k -j %d mervane --batch -0 --joblog +jobs.log" % ("find .", cores, "find .", cores),
    "batch under xargs": "find . -iname '*.plt' -print0 | xargs -0 -P %d -n 1000 quillan --batch --joblog +jobs.log "
    "&& find . -iname '*.prp' -print0 | xargs -0 -P %d -n 1000 mervane --batch --joblog +jobs.log" % (cores, cores),
    "batch, one process": "find . -iname '*.plt' -print0 | quillan --batch -0 --joblog jobs.log && "
    "find . -iname '*.prp' -print0 | mervane --batch -0 --joblog +jobs.log",
}

if not shutil.which("parallel"):
    print("batch.py: GNU parallel is not installed (tools/install-packages.sh bench)")
    sys.exit(1)
make_tree()
env = dict(os.environ, PATH="%s:%s" % (build, os.environ["PATH"]))
seconds, reference = {}, None
for way, command in WAYS.items():
    clear_outputs()
    start = time.monotonic()
    r = subprocess.run(["sh", "-c", command], cwd=tree, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    if r.stderr:
        print("%s: %s" % (way, r.stderr.decode(errors="replace")[-500:]))
    seconds[way] = time.monotonic() - start
    if "true" in way:
        continue
    got = outputs()
    if reference is None:
        reference = got
    elif got != reference:
        print("batch.py: %s made other outputs than the recipe's (%d files, %d)" % (way, len(got), len(reference)))
        sys.exit(1)
    lines = (tree / "jobs.log").read_bytes().count(b"\n") - 1
    if lines != files:
        print("batch.py: %s: %d joblog lines for %d files" % (way, lines, files))
        sys.exit(1)

print("\n%-34s %9s %12s %10s" % ("%d files on %d cores" % (files, cores), "seconds", "files/s", "/ recipe"))
recipe = seconds["README recipe (a job a file)"]
for way, s in seconds.items():
    print("%-34s %9.2f %12.0f %10.1f" % (way, s, files / s, recipe / s))

# qmview over the converted tree (the last way's outputs, all there):
# drawn afresh on all cores and on one, then again over the unchanged tree.
for label, args, fresh in (("qmview --index, all cores", [qmview, "--index", ".", "--joblog", "jobs.log"], True),
                           ("qmview --index, -j 1", [qmview, "--index", ".", "--joblog", "jobs.log", "-j", "1"], True),
                           ("qmview --index again, unchanged", [qmview, "--index", ".", "--joblog", "jobs.log"], False)):
    if fresh:
        shutil.rmtree(tree / ".qmview", ignore_errors=True)
    start = time.monotonic()
    r = subprocess.run(args, cwd=tree, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    took = time.monotonic() - start
    print("%-34s %9.2f %12.0f   status %d" % (label, took, files / took, r.returncode))
shutil.rmtree(tree)
