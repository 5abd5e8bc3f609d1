"""Unit tests of fchba_host.sh: begin, the host's side of a run's start, in
a temporary staging directory (as root: it makes its directories root's),
and the component's runs with the log lines and history they print."""

import base64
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

    def test_an_earlier_flash_leaves_nothing_in_the_reused_directory(self):
        run, _ = self.begin()
        for name in (PACKAGE, "started", "status", "reported", "log-offset", "flash-process",
                     "flash-exit"):
            open(os.path.join(run, name), "w").close()
        os.mkdir(os.path.join(run, "flash-claim"))
        run, _ = self.begin()
        self.assertEqual(sorted(os.listdir(run)), sorted([PACKAGE, "fchba_host.sh"]))


# A listing as fchba-history --json prints it, over several lines.
LISTING = '{"format": "fchba-history", "version": 1, "runs": [\n  {"run_id": "a", "items": []}\n]}\n'


class RunsTest(unittest.TestCase):
    """prepare, flash and wait: the component's runs, each followed by the
    host's history on one line and the lines the run added to the log."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.log = os.path.join(self.tmp, "Component.log")
        with open(self.log, "w", encoding="ascii") as log:
            log.write("an earlier run\n")
        self.run_dir = os.path.join(self.tmp, "run")
        os.mkdir(self.run_dir)

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def stub(self, path, body):
        with open(path, "w", encoding="ascii") as script:
            script.write("#!/bin/sh\n" + body)
        os.chmod(path, 0o755)
        return path

    def component(self, path, status):
        """A component that adds its arguments to the log, writes the
        document /d names and ends with `status`."""
        return self.stub(path, "echo \"run $*\" >>%s\n[ \"$2\" != /d ] || echo '<doc/>' >\"$3\"\nexit %d\n"
                         % (self.log, status))

    def package(self, executable=True):
        """The package's .tar.gz in the run's directory: the component, and
        fchba-history printing LISTING."""
        payload = os.path.join(self.tmp, "payload", "pkg")
        os.makedirs(payload)
        if executable:
            self.component(os.path.join(payload, "fchba-update"), 3)
        self.stub(os.path.join(payload, "fchba-history"), "printf '%s' '" + LISTING + "'\n")
        subprocess.run(["tar", "-C", os.path.dirname(payload), "-czf", os.path.join(self.run_dir, "pkg.tar.gz"),
                        "pkg"], check=True)

    def checks(self, status, out, err):
        """The package check's directory with a check ending with `status`."""
        directory = os.path.join(self.tmp, "check")
        os.mkdir(directory)
        self.stub(os.path.join(directory, "verify-package.sh"),
                  "[ \"$2\" = %s/trusted-signers.gpg ] || exit 2\necho '%s'\n[ -z '%s' ] || echo '%s' >&2\nexit %d\n"
                  % (directory, out, err, err, status))
        return directory

    def prepare(self, *check):
        done = subprocess.run(["sh", SCRIPT, "prepare", self.run_dir, "pkg.tar.gz", "fchba-update", "true", self.log,
                               "discovery.xml"] + list(check), capture_output=True, text=True, check=True)
        lines = done.stdout.splitlines()
        return json.loads(lines[0]), lines[1:]

    def test_prepare_unpacks_checks_and_discovers(self):
        self.package()
        said, rest = self.prepare(self.checks(0, "trusted, signed by 0123", ""))
        self.assertEqual(said, {"changed": True,
                                "check": {"status": 0, "message": base64.b64encode(b"trusted, signed by 0123").decode()},
                                "status": 3, "document": base64.b64encode(b"<doc/>\n").decode()})
        self.assertEqual(json.loads(rest[0])["runs"], [{"run_id": "a", "items": []}])
        self.assertEqual(rest[1:], ["run /s /d discovery.xml"])

    def test_nothing_of_an_untrusted_or_incomplete_package_runs(self):
        self.package()
        said, rest = self.prepare(self.checks(6, "", "bfa_boot_fw does not match"))
        self.assertEqual(said, {"changed": True, "check": {"status": 6, "message": base64.b64encode(
            b"bfa_boot_fw does not match").decode()}, "status": None, "document": None})
        self.assertEqual(rest, [])
        # Without the executable: said on standard error, a failure.
        for made in ("payload", "check", "run"):
            shutil.rmtree(os.path.join(self.tmp, made), ignore_errors=True)
        os.mkdir(self.run_dir)
        self.package(executable=False)
        done = subprocess.run(["sh", SCRIPT, "prepare", self.run_dir, "pkg.tar.gz", "fchba-update", "true", self.log,
                               "discovery.xml", self.checks(0, "trusted", "")], capture_output=True, text=True,
                              check=False)
        self.assertEqual((done.returncode, done.stdout, done.stderr),
                         (1, "", "pkg.tar.gz does not unpack to pkg/fchba-update\n"))
        with open(self.log, encoding="ascii") as log:
            self.assertEqual(log.read(), "an earlier run\n")

    def test_unchecked_package_discovered_and_unchanged_when_staged(self):
        self.package()
        said, _ = self.prepare("")
        self.assertEqual((said["check"], said["status"]), (None, 3))
        done = subprocess.run(["sh", SCRIPT, "prepare", self.run_dir, "pkg.tar.gz", "fchba-update", "false",
                               self.log, "discovery.xml"], capture_output=True, text=True, check=True)
        self.assertFalse(json.loads(done.stdout.splitlines()[0])["changed"])

    def held(self, marker):
        """A component's wait for the marker; it also ends once the test's
        directory is gone, so that no failed test leaves it running."""
        return "while [ ! -e %s ] && [ -d %s ]; do sleep 0.05; done\n" % (marker, self.tmp)

    def flash(self, component, *arguments):
        """Starts a flash of COMPONENT and waits no time for it: what the
        wait said."""
        started = subprocess.run(["sh", SCRIPT, "flash", self.run_dir, self.log, "0", "fchba-history-missing",
                                  component] + list(arguments), capture_output=True, text=True, check=True)
        return json.loads(started.stdout.splitlines()[0])

    def wait(self, seconds, history="fchba-history-missing"):
        waited = subprocess.run(["sh", SCRIPT, "wait", self.run_dir, str(seconds), self.log,
                                 os.path.join(self.tmp, history)], capture_output=True, text=True, check=True)
        lines = waited.stdout.splitlines()
        return json.loads(lines[0]), lines[1:]

    def test_flash_runs_detached_and_the_wait_reads_its_end(self):
        # A component held until a marker exists, in a session of its own.
        marker = os.path.join(self.tmp, "release")
        session = os.path.join(self.tmp, "session")
        component = self.stub(os.path.join(self.tmp, "held"),
                              "ps -o sid= -p $$ >%s.tmp && mv %s.tmp %s\n%s"
                              "echo \"run $*\" >>%s\nexit 7\n" % (session, session, session, self.held(marker),
                                                                  self.log))
        self.assertEqual(self.flash(component, "/s"), {"finished": False})
        self.assertEqual(self.wait(0), ({"finished": False}, []))
        while not os.path.exists(session):
            os.sched_yield()
        with open(session, encoding="ascii") as text:
            self.assertNotEqual(int(text.read()), os.getsid(0))
        # A run flashes once.
        again = subprocess.run(["sh", SCRIPT, "flash", self.run_dir, self.log, "0", "history", component],
                               capture_output=True, text=True, check=False)
        self.assertEqual(again.returncode, 125)
        open(marker, "w").close()
        self.stub(os.path.join(self.tmp, "fchba-history"), "printf '%s' '" + LISTING + "'\n")
        said, rest = self.wait(600, "fchba-history")
        self.assertEqual(said, {"finished": True, "status": 7})
        self.assertEqual(json.loads(rest[0])["format"], "fchba-history")
        # Only the lines the flash added.
        self.assertEqual(rest[1:], ["run /s"])
        # The history is the record of how the flash ended; the run keeps
        # only what the wait needs of its process.
        self.assertEqual(sorted(os.listdir(self.run_dir)), ["flash-claim", "flash-exit", "flash-process", "log-offset"])

    def test_an_end_that_cannot_be_learnt_is_said(self):
        # No flash started in the run's directory.
        self.assertEqual(self.wait(600)[0]["finished"], False)
        self.assertIn("no flash was started", self.wait(600)[0]["reason"])
        # The flash's process killed (left unreaped: the wait must not take
        # it for a running one) before it kept the component's status.
        marker = os.path.join(self.tmp, "release")
        component = self.stub(os.path.join(self.tmp, "held"), self.held(marker))
        self.flash(component)
        with open(os.path.join(self.run_dir, "flash-process"), encoding="ascii") as named:
            process = int(named.read().split()[0])
        os.kill(process, 9)
        said, rest = self.wait(600)
        open(marker, "w").close()
        self.assertEqual((said["finished"], rest), (False, []))
        self.assertIn("ended without its exit status", said["reason"])

    def test_history_that_cannot_be_read_is_null(self):
        cases = [
            ("fails", "printf '%s' '" + LISTING + "'\nexit 1\n"),
            ("prints no listing", "echo 'No update history on this host'\n"),
            ("prints nothing", "exit 0\n"),
        ]
        self.flash(self.component(os.path.join(self.tmp, "component"), 0), "/s")
        for name, body in cases:
            with self.subTest(name):
                self.stub(os.path.join(self.tmp, "fchba-history"), body)
                said, rest = self.wait(600, "fchba-history")
                self.assertEqual((said, rest[0]), ({"finished": True, "status": 0}, "null"))
        self.assertEqual(self.wait(600, "fchba-history-missing")[1][0], "null")

if __name__ == "__main__":
    unittest.main()
