"""Unit tests of fchba_host.sh: begin, the host's side of a run's start, in
a temporary staging directory (as root: it makes its directories root's),
and the component's runs with the log lines and history they print."""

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
        self.assertEqual(said, {"in_progress": False, "changed": True})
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

    def test_marks_of_an_earlier_version_go_with_the_reused_directory(self):
        run, _ = self.begin()
        for name in (PACKAGE, "started", "status", "reported", "log-offset"):
            open(os.path.join(run, name), "w").close()
        run, _ = self.begin()
        self.assertEqual(sorted(os.listdir(run)), sorted([PACKAGE, "fchba_host.sh"]))


# A listing as fchba-history --json prints it, over several lines.
LISTING = '{"format": "fchba-history", "version": 1, "runs": [\n  {"run_id": "a", "items": []}\n]}\n'


class RunsTest(unittest.TestCase):
    """run, flash and result: the component's runs, each followed by the
    host's history on one line and the lines the run added to the log."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.log = os.path.join(self.tmp, "Component.log")
        with open(self.log, "w", encoding="ascii") as log:
            log.write("an earlier run\n")

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def stub(self, name, body):
        path = os.path.join(self.tmp, name)
        with open(path, "w", encoding="ascii") as script:
            script.write("#!/bin/sh\n" + body)
        os.chmod(path, 0o755)
        return path

    def component(self, status):
        """A component that adds one line to the log and ends with `status`."""
        return self.stub("component", "echo \"run $*\" >>%s\nexit %d\n" % (self.log, status))

    def history(self, body):
        return self.stub("fchba-history", body)

    def test_run_prints_the_history_line_then_the_log_lines(self):
        history = self.history("printf '%s' '" + LISTING + "'\n")
        done = subprocess.run(["sh", SCRIPT, "run", self.log, history, self.component(3), "/d", "x.xml"],
                              capture_output=True, text=True, check=False)
        self.assertEqual(done.returncode, 3)
        lines = done.stdout.splitlines()
        self.assertEqual(json.loads(lines[0])["runs"], [{"run_id": "a", "items": []}])
        self.assertEqual(lines[1:], ["run /d x.xml"])

    def test_history_that_cannot_be_read_is_null(self):
        cases = [
            ("fails", "printf '%s' '" + LISTING + "'\nexit 1\n"),
            ("prints no listing", "echo 'No update history on this host'\n"),
            ("prints nothing", "exit 0\n"),
        ]
        for name, body in cases:
            with self.subTest(name):
                history = self.history(body)
                printed = subprocess.run(["sh", SCRIPT, "run", self.log, history, self.component(3)],
                                         capture_output=True, text=True, check=False).stdout
                self.assertEqual(printed.splitlines()[0], "null")
        printed = subprocess.run(["sh", SCRIPT, "run", self.log, os.path.join(self.tmp, "missing"),
                                  self.component(3)], capture_output=True, text=True, check=False).stdout
        self.assertEqual(printed.splitlines()[0], "null")

    def test_flash_keeps_only_the_log_offset_and_result_reads_after_it(self):
        run = os.path.join(self.tmp, "run")
        os.mkdir(run)
        flash = subprocess.run(["sh", SCRIPT, "flash", run, self.log, self.component(7), "/s"],
                               capture_output=True, text=True, check=False)
        self.assertEqual(flash.returncode, 7)
        # The history is the record of how the flash ended.
        self.assertEqual(os.listdir(run), ["log-offset"])
        history = self.history("printf '%s' '" + LISTING + "'\n")
        printed = subprocess.run(["sh", SCRIPT, "result", run, self.log, history],
                                 capture_output=True, text=True, check=True).stdout.splitlines()
        self.assertEqual(json.loads(printed[0])["format"], "fchba-history")
        self.assertEqual(printed[1:], ["run /s"])


if __name__ == "__main__":
    unittest.main()
