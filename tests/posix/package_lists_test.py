"""The README's package lists are the ones tools/install-packages.sh
installs: the demo's its base, the tests' its test group, the Windows
tests' its windows and wine groups. Arguments: the project's folder."""
import pathlib
import re
import subprocess
import sys

root = pathlib.Path(sys.argv[1])
readme = (root / "README.md").read_text(encoding="utf-8")


def listed(*groups):
    out = subprocess.run(["bash", str(root / "tools" / "install-packages.sh"), "--list", *groups],
                         capture_output=True, text=True, check=True).stdout
    return set(out.split())


def readme_list(after):
    """The packages of the README's first `apt-get install ...` after the
    text `after`."""
    found = re.search(re.escape(after) + r".*?`apt-get install ([^`]+)`", readme, re.S)
    return set(found.group(1).split()) if found else None


base = listed()
expected = {
    "the demo's": (readme_list("On Debian:"), base),
    "the tests'": (readme_list("for the demo, and"), listed("test") - base),
    "the Windows tests'": (readme_list("runs the tests under Wine"), listed("windows", "wine") - base),
}
failures = 0
for name, (ours, theirs) in expected.items():
    if ours is None:
        print(f"FAIL: the README has no list of {name} packages")
        failures += 1
    elif ours != theirs:
        print(f"FAIL: {name} packages: the README lists {sorted(ours - theirs)} that install-packages.sh does not, "
              f"and leaves out {sorted(theirs - ours)}")
        failures += 1
print(f"{len(expected) - failures} passed, {failures} failed")
sys.exit(1 if failures else 0)
