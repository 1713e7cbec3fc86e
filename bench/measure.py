"""The rounds of bench/run: every job once a round, the order rotated each
round; then one table of medians and of per-round ratios. Arguments: the
build folder, the data folder, the number of rounds, and optionally the
folder of another build of quillan and mervane (an earlier commit's),
timed in the same rounds as "before"."""
import os
import shutil
import statistics
import subprocess
import sys
import time

build, data, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
before = os.path.realpath(sys.argv[4]) if len(sys.argv) > 4 else None
os.chdir(data)
gm = shutil.which("gm")


def run(command, output=None):
    """Wall seconds of one run, with no terminal, and its user and system
    CPU seconds. Dirty pages of the job before are written out first, so
    that no job is slowed by another's writeback. Nothing stands between
    this process and the job: run through /usr/bin/time, a 35 ms job here
    took 15 to 20 ms more in most runs, which blurred every ratio of the
    short jobs."""
    if output and os.path.exists(output):
        os.remove(output)  # no run pays for emptying an old output
    os.sync()
    start = time.perf_counter()
    with open(os.devnull, "rb") as null_in, open(os.devnull, "wb") as null_out:
        child = subprocess.Popen(command, stdin=null_in, stdout=null_out, stderr=null_out)
        _, status, usage = os.wait4(child.pid, 0)
    seconds = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        sys.exit(f"bench: {' '.join(command)} failed with {child.returncode}")
    return seconds, usage.ru_utime, usage.ru_stime


def peak_rss(command, output=None):
    """Peak RSS (KiB) of one more run, not timed. It comes from
    /usr/bin/time: a child forked from Python would count Python's own
    pages."""
    if output and os.path.exists(output):
        os.remove(output)
    with open(os.devnull, "rb") as null_in, open(os.devnull, "wb") as null_out:
        status = subprocess.call(["/usr/bin/time", "-f", "%M", "-o", "rss.txt"] + command,
                                 stdin=null_in, stdout=null_out, stderr=null_out)
    if status != 0:
        sys.exit(f"bench: {' '.join(command)} failed with {status}")
    with open("rss.txt") as f:
        return int(f.read().split()[-1])


def check(*commands_and_outputs):
    """Each command's output, compared with the first's; an output of the
    same name as the first is compared as it is made."""
    first = commands_and_outputs[0][1]
    run(*commands_and_outputs[0])
    os.replace(first, "FIRST")
    for command, other in commands_and_outputs[1:]:
        run(command, other)
        subprocess.run(["cmp", "FIRST", other], check=True)
    os.replace("FIRST", first)


# The same bytes from every translation that is timed.
def before_check(program, name, ext):
    return [([f"{before}/{program}", name.lower()], f"{name}.{ext}")] if before else []


check(([f"{build}/quillan", "big"], "BIG.GEM"), ([f"{build}/plain_quillan", "BIG.PLT", "PLAIN.GEM"], "PLAIN.GEM"),
      *before_check("quillan", "BIG", "GEM"))
for name in ("BUSY", "PAGE"):
    check(([f"{build}/mervane", name.lower()], f"{name}.PCX"),
          ([f"{build}/plain_mervane", f"{name}.PRP", "PLAIN.PCX"], "PLAIN.PCX"), *before_check("mervane", name, "PCX"))
    if gm:
        # GraphicsMagick's PCX of the same image, from the PBM of it.
        subprocess.run(["gm", "convert", f"{name}.PCX", f"{name}.PBM"], check=True)
sizes = {name: os.path.getsize(f"{name}.{ext}") for name, ext in (("BIG", "GEM"), ("BUSY", "PCX"), ("PAGE", "PCX"))}
# The metafile qmview draws, kept apart from the outputs the rounds remake.
os.replace("BIG.GEM", "VIEW.GEM")
# And the images it draws as PNG.
os.replace("BUSY.PCX", "VIEWBUSY.PCX")
os.replace("PAGE.PCX", "VIEWPAGE.PCX")
for f in ("PLAIN.GEM", "PLAIN.PCX"):
    os.remove(f)

jobs = {}
for name, program, plain, ext, input_name in (("quillan", "quillan", "plain_quillan", "GEM", "BIG"),
                                              ("mervane busy", "mervane", "plain_mervane", "PCX", "BUSY"),
                                              ("mervane page", "mervane", "plain_mervane", "PCX", "PAGE")):
    group = name
    jobs[f"{group}|project"] = ([f"{build}/{program}", input_name.lower()], f"{input_name}.{ext}")
    if before:
        jobs[f"{group}|before"] = ([f"{before}/{program}", input_name.lower()], f"{input_name}.{ext}")
    jobs[f"{group}|plain C"] = ([f"{build}/{plain}", f"{input_name}.{'PLT' if ext == 'GEM' else 'PRP'}", f"PLAIN.{ext}"],
                                f"PLAIN.{ext}")
    jobs[f"{group}|read floor"] = (["cat", f"{input_name}.{'PLT' if ext == 'GEM' else 'PRP'}"], None)
    jobs[f"{group}|write floor"] = ([f"{build}/floor_write", str(sizes[input_name]), "FLOOR"], "FLOOR")
    # Not the floor itself: one thread that reads the input and writes the
    # output's size, both, as a translator must.
    jobs[f"{group}|read and write"] = ([f"{build}/floor_write", str(sizes[input_name]), "FLOOR",
                                        f"{input_name}.{'PLT' if ext == 'GEM' else 'PRP'}"], "FLOOR")
    if gm and ext == "PCX":
        jobs[f"{group}|gm convert"] = (["gm", "convert", f"{input_name}.PBM", "GM.PCX"], "GM.PCX")

# qmview's SVG of the 50,000,000 records beside its floor: reading the
# metafile, and writing the SVG's size into a new file.
subprocess.run([f"{build}/qmview", "-o", "VIEW.SVG", "VIEW.GEM"], check=True)
svg_size = os.path.getsize("VIEW.SVG")
jobs["qmview svg|project"] = ([f"{build}/qmview", "-o", "VIEW.SVG", "VIEW.GEM"], "VIEW.SVG")
jobs["qmview svg|read floor"] = (["cat", "VIEW.GEM"], None)
jobs["qmview svg|write floor"] = ([f"{build}/floor_write", str(svg_size), "FLOOR"], "FLOOR")

# qmview's PNG of each raster's PCX beside netpbm's and GraphicsMagick's
# of the same image, and the floor of the PNG's size; the sizes of the
# three PNG files are shown after the times.
png_sizes = {}
netpbm = shutil.which("pcxtoppm") and shutil.which("pnmtopng")
for kind in ("busy", "page"):
    source = f"VIEW{kind.upper()}.PCX"
    group = f"qmview png {kind}"
    # The rasters are larger than qmview draws unless told.
    makers = {"project": ([f"{build}/qmview", "--max-pixels", "200000000", "-o", "VIEW.PNG", source], "VIEW.PNG")}
    if netpbm:
        makers["pcxtoppm | pnmtopng"] = (["sh", "-c", f"pcxtoppm {source} | pnmtopng > NETPBM.PNG"], "NETPBM.PNG")
    if gm:
        makers["gm convert"] = (["gm", "convert", source, "GM.PNG"], "GM.PNG")
    for part, (command, output) in makers.items():
        subprocess.run(command, check=True)
        png_sizes[f"{group}|{part}"] = os.path.getsize(output)
        jobs[f"{group}|{part}"] = (command, output)
    jobs[f"{group}|read floor"] = (["cat", source], None)
    jobs[f"{group}|write floor"] = ([f"{build}/floor_write", str(png_sizes[f"{group}|project"]), "FLOOR"], "FLOOR")

names = list(jobs)
times = {n: [] for n in names}
# User and system seconds of every run. The kernel splits a run's time
# between the two by its clock's ticks, a few to a run of 30 ms, so only
# their mean over many runs tells them apart.
cpu = {n: ([], []) for n in names}

def timed(n):
    """One round's seconds of job n. A job of well under a second is run
    five times over and counts the median of them: on this kind of
    machine one run of 40 ms may take half as long again."""
    command, output = jobs[n]
    samples = []
    for _ in range(1 if n.startswith(("quillan", "qmview svg")) else 5):
        samples.append(run(command, output))
        if output and os.path.exists(output):
            os.remove(output)  # the next job finds no stale pages of it in the cache
    for sample in samples:
        cpu[n][0].append(sample[1])
        cpu[n][1].append(sample[2])
    return statistics.median(sample[0] for sample in samples)


for r in range(runs):
    order = names[r % len(names):] + names[:r % len(names)]
    for n in order:
        times[n].append(timed(n))
rss = {n: peak_rss(*jobs[n]) for n in names}
for f in ("BIG.GEM", "BUSY.PCX", "PAGE.PCX", "PLAIN.GEM", "PLAIN.PCX", "FLOOR", "GM.PCX", "rss.txt", "VIEW.GEM", "VIEW.SVG",
          "FIRST", "VIEWBUSY.PCX", "VIEWPAGE.PCX", "VIEW.PNG", "NETPBM.PNG", "GM.PNG"):
    if os.path.exists(f):
        os.remove(f)


def per_round(a, b):
    return statistics.median(x / y for x, y in zip(a, b))


print(f"{'job':<28} {'median s':>9} {'min s':>7} {'/ floor':>8} {'/ plain C':>10} {'user s':>7} {'sys s':>7} {'peak RSS':>10}")
for group in ("quillan", "mervane busy", "mervane page", "qmview svg", "qmview png busy", "qmview png page"):
    floor = [max(a, b) for a, b in zip(times[f"{group}|read floor"], times[f"{group}|write floor"])]
    for part in ("project", "before", "plain C", "pcxtoppm | pnmtopng", "gm convert", "read floor", "write floor",
                 "read and write"):
        n = f"{group}|{part}"
        if n not in times:
            continue
        t = times[n]
        plain = f"{per_round(t, times[f'{group}|plain C']):10.2f}" if f"{group}|plain C" in times else f"{'':>10}"
        user, system = (statistics.mean(c) for c in cpu[n])
        print(f"{group + ': ' + part:<28} {statistics.median(t):9.3f} {min(t):7.3f} {per_round(t, floor):8.2f} "
              f"{plain} {user:7.3f} {system:7.3f} {rss[n] / 1024:8.1f} MiB")
    if f"{group}|before" in times:
        print(f"{group}: project / before: {per_round(times[f'{group}|project'], times[f'{group}|before']):.2f}")
    if f"{group}|gm convert" in times:
        print(f"{group}: gm convert / project: {per_round(times[f'{group}|gm convert'], times[f'{group}|project']):.1f}")
for group in ("qmview png busy", "qmview png page"):
    print(f"{group}: PNG bytes: " + ", ".join(f"{part} {size:,}" for name, size in png_sizes.items()
                                              for g, part in [name.split("|", 1)] if g == group))
print(f"({runs} rounds, order rotated; quillan on 50,000,000 draw records, mervane on 64 MiB rasters,"
      " qmview drawing quillan's metafile of them)")
