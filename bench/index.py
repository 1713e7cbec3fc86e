"""qmview's index at 1,000, 10,000 and 100,000 files: the first run's time
and peak memory, the size of .qmview/, the second run over the unchanged
tree; then the page of the largest in headless Chromium: first paint, a
search, the filter, a page turned, a scroll, and the renderer's memory.
Each figure is of one run. Usage: index.py BUILD DATA [SIZES...]"""
import os
import pathlib
import resource
import shutil
import struct
import subprocess
import sys
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "view"))
from browser import chromium  # noqa: E402

build, data = pathlib.Path(sys.argv[1]).resolve(), pathlib.Path(sys.argv[2]).resolve()
sizes = [int(a) for a in sys.argv[3:]] or [1000, 10000, 100000]
qmview = str(build / "qmview")
HEADER = struct.pack("<14h", -1, 14, 101, 2, 0, 0, 12000, 12000, 1905, 1905, 0, 0, 0, 0)


def make_tree(root, files):
    """Metafiles of a few lines in folders of 100, one in a hundred cut
    short, and a joblog of a batch that made them."""
    lines = ["Seq\tHost\tStarttime\tJobRuntime\tSend\tReceive\tExitval\tSignal\tCommand"]
    for i in range(files):
        folder = root / ("box %03d" % (i // 100 % 1000)) / ("set %d" % (i // 100000))
        if i % 100 == 0:
            folder.mkdir(parents=True, exist_ok=True)
        body = b"".join(struct.pack("<8h", 6, 2, 0, 0, (i * 37 + k * 911) % 12000, k * 1000, 12000 - k * 700, 12000)
                        for k in range(6))
        cut = i % 100 == 99
        (folder / ("PLOT%d.GEM" % i)).write_bytes(HEADER + body + (b"\x06" if cut else struct.pack("<h", -1)))
        lines.append("%d\t:\t1798000000.000\t     0.001\t0\t0\t%d\t0\tcd '%s' && quillan PLOT%d </dev/null 2>/dev/null" %
                     (i + 1, 100 if cut else 0, folder, i))
    (root / "jobs.log").write_text("\n".join(lines) + "\n")


def timed(args):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    r = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    took = time.monotonic() - start
    peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    return took, peak, before, r


def folder_size(root):
    total = count = 0
    for path in root.rglob("*"):
        if path.is_file():
            total += path.stat().st_blocks * 512
            count += 1
    return total, count


print("%-8s %9s %10s %14s %9s %11s" % ("files", "first s", "peak MiB", ".qmview MiB", "files", "again s"))
for files in sizes:
    root = data / ("index-%d" % files)
    if root.exists():
        shutil.rmtree(root)
    make_tree(root, files)
    # ru_maxrss of the children is the largest child's so far: each size
    # is measured in a process of its own.
    r = subprocess.run([sys.executable, "-c", """
import resource, subprocess, sys, time
start = time.monotonic()
subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
print(time.monotonic() - start, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)
""", qmview, "--index", str(root), "--joblog", str(root / "jobs.log")], stdout=subprocess.PIPE, check=True)
    first, peak = r.stdout.split()
    size, count = folder_size(root / ".qmview")
    start = time.monotonic()
    subprocess.run([qmview, "--index", str(root), "--joblog", str(root / "jobs.log")], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    again = time.monotonic() - start
    print("%-8d %9.2f %10.1f %14.1f %9d %11.2f" % (files, float(first), int(peak) / 1024, size / 2**20, count, again))

largest = data / ("index-%d" % max(sizes))
with chromium() as browser:
    if browser is None:
        sys.exit(0)
    start = time.monotonic()
    browser.get((largest / "index.html").as_uri())
    loaded = time.monotonic() - start
    paint = browser.execute_script(
        "var p = performance.getEntriesByName('first-contentful-paint')[0]; return p ? p.startTime : null")
    ready = browser.execute_script("return performance.getEntriesByType('navigation')[0].domContentLoadedEventEnd")

    def measure(script):
        """Milliseconds of an action in the page, layout included."""
        return browser.execute_script("var t = performance.now();" + script +
                                      "; document.body.getBoundingClientRect(); return performance.now() - t;")

    search = measure("var s = document.getElementById('search'); s.value = 'box 042/'; "
                     "s.dispatchEvent(new Event('input'))")
    clear = measure("var s = document.getElementById('search'); s.value = ''; s.dispatchEvent(new Event('input'))")
    failed = measure("var f = document.getElementById('filter'); f.value = 'failed'; f.dispatchEvent(new Event('change'))")
    back = measure("var f = document.getElementById('filter'); f.value = 'all'; f.dispatchEvent(new Event('change'))")
    turn = measure("document.getElementById('next').click()")
    scroll = measure("window.scrollBy(0, 4000)")
    heap = browser.execute_script("return performance.memory ? performance.memory.usedJSHeapSize : 0")
    # The renderers' memory: resident, and proportional (a page shared with
    # other processes counted in part), summed over Chromium's renderers.
    # The renderers' memory: resident, and proportional (a page shared
    # with other processes counted in part); this browser's alone where
    # their command lines name its profile folder.
    profile = browser.capabilities.get("chrome", {}).get("userDataDir", "").encode()
    found = []
    for pid in os.listdir("/proc"):
        try:
            command = pathlib.Path("/proc", pid, "cmdline").read_bytes()
            if b"--type=renderer" not in command:
                continue
            memory = {line.split(":")[0]: int(line.split()[1]) * 1024
                      for line in pathlib.Path("/proc", pid, "smaps_rollup").read_text().splitlines()
                      if line.startswith(("Rss:", "Pss:"))}
            found.append((profile and profile in command, memory.get("Rss", 0), memory.get("Pss", 0)))
        except OSError:
            pass
    if any(ours for ours, _, _ in found):
        found = [f for f in found if f[0]]
    renderers = sum(f[1] for f in found)
    proportional = sum(f[2] for f in found)
    largest = max((f[1] for f in found), default=0)
    print("\nthe page of %d files in headless Chromium (ms):" % max(sizes))
    print("  first paint %.0f, every card's data loaded %.0f (the whole load %.0f)" % (paint or -1, ready, loaded * 1000))
    print("  search %.1f, search cleared %.1f, failures only %.1f, every status again %.1f, next page %.1f, scroll %.1f" %
          (search, clear, failed, back, turn, scroll))
    print("  renderer memory: the page's renderer %.0f MiB resident; all renderers %.0f MiB resident, %.0f MiB "
          "proportional (JavaScript heap %.0f MiB)" % (largest / 2**20, renderers / 2**20, proportional / 2**20,
                                                      heap / 2**20))
