"""What the checks of built ELF modules share (tests/binary/check_so.py, tests/lv2/check_lv2_binary.py):
running readelf and reporting one line per check."""

import subprocess


def readelf(tool, *args):
    """readelf's wide output for `args`; RuntimeError with its message when it fails."""
    result = subprocess.run([tool, "--wide", *args], capture_output=True, text=True, check=False)
    if result.returncode != 0:
        raise RuntimeError(result.stderr.strip() or f"{tool} failed")
    return result.stdout


class Checks:
    """Prints "ok" or "FAIL" and what was checked, one line per check, and counts the failures."""

    def __init__(self):
        self.failures = 0

    def check(self, ok, what, detail=""):
        print(("ok    " if ok else "FAIL  ") + what + ("" if ok or not detail else ": " + detail))
        self.failures += 0 if ok else 1

    def finish(self, library):
        """Prints the summary line; the exit status (1 when any check failed)."""
        print(f"{library}: {self.failures} failed check(s)" if self.failures else f"{library}: all checks passed")
        return 1 if self.failures else 0
