"""Unit tests of fchba_host.sh begin, the host's side of a run's start, in a
temporary staging directory (as root: it makes its directories root's)."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "roles", "fchba_update", "files", "fchba_host.sh")
PACKAGE = "fchba-update-brocade.tar.gz"


@unittest.skipUnless(os.geteuid() == 0, "fchba_host.sh begin makes its directories root's")
class BeginTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.runs = 0

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def begin(self, staging="staging"):
        """A new run in the staging directory of that name; the run's
        directory and what begin printed."""
        self.runs += 1
        run = "20260101T00000%dZ-1" % self.runs
        staging = os.path.join(self.tmp, staging)
        printed = subprocess.run(
            ["sh", SCRIPT, "begin", staging, run, os.path.join(self.tmp, "no-lock-dir", "flash.lock"),
             PACKAGE, os.path.join(staging, ".package-check")], check=True, capture_output=True, text=True).stdout
        return os.path.join(staging, "runs", run), json.loads(printed)

    def test_directories_root_alone_with_the_script(self):
        run, said = self.begin()
        self.assertEqual(said, {"in_progress": False, "changed": True, "earlier": None})
        staging = os.path.dirname(os.path.dirname(run))
        for path in (staging, os.path.dirname(run), run, os.path.join(staging, ".package-check"),
                     os.path.join(run, "fchba_host.sh")):
            info = os.stat(path)
            self.assertEqual((info.st_uid, info.st_gid, oct(info.st_mode & 0o7777)), (0, 0, "0o700"), path)

    def test_later_runs_change_nothing_when_nothing_changed(self):
        # A host whose package never copied: the script's own copy in the
        # last run's directory is no change of the host. A host whose
        # package is staged: its directory becomes the new run's.
        cases = [("never-staged", False), ("staged", True)]
        for staging, staged in cases:
            with self.subTest(staging):
                run, _ = self.begin(staging)
                if staged:
                    open(os.path.join(run, PACKAGE), "w").close()
                run, said = self.begin(staging)
                self.assertFalse(said["changed"])
                self.assertEqual(os.listdir(os.path.dirname(run)), [os.path.basename(run)])
                self.assertEqual(os.path.exists(os.path.join(run, PACKAGE)), staged)

    def test_earlier_flash_without_its_end_learnt(self):
        run, _ = self.begin()
        open(os.path.join(run, PACKAGE), "w").close()
        with open(os.path.join(run, "started"), "w", encoding="ascii") as started:
            started.write("2026-01-01 00:00:00 UTC\n")
        with open(os.path.join(run, "status"), "w", encoding="ascii") as status:
            status.write("1\n")
        run, said = self.begin()
        self.assertEqual(said["earlier"], {"started": "2026-01-01 00:00:00 UTC", "status": 1})
        self.assertFalse(os.path.exists(os.path.join(run, "started")))


if __name__ == "__main__":
    unittest.main()
