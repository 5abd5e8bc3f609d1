"""Checks of one phase of the fleet test (fleet/test.sh), on what the
playbooks left in the reports and on the simulated hosts.

    fleet_checks.py PHASE WORK_DIR

PHASE: refused, invalid, plan, update-stop, discover, unchecked, report-tag,
update-forced, browser, faults-discover, faults-update, faults-after or
browser-faults. WORK_DIR holds fleet/hosts/<host>/ and faults/hosts/<host>/
(the simulated hosts of both fleets), reports/<phase>/ (the report
directory of each playbook run), <phase>.log (ansible-playbook's output)
and browser/ (what chromium rendered).
"""

import csv
import json
import os
import re
import struct
import subprocess
import sys
import unittest
import zlib

WORK = ""
PACKAGE = "fchba-update-brocade"
HOSTS = ["upgrade-due", "rewrite-only", "unknown-model", "tool-fails", "no-adapters", "upgrade-late", "unreachable",
         "no-package", "sudo-login", "tar-alters"]
SEPARATOR = "-" * 51

# Columns after host: device_id, product_id, item_type, package_version,
# active_version, action.
NO_DEVICE = ["", "", "", "", "", ""]
BROCADE_825 = ["1657.0013.1657.0022", "Brocade 8Gb FC HBA, 2 ports", "Boot BIOS ROM", "3.2.3.0", "3.0.3.0",
               "upgrade"]
BROCADE_1860 = ["1657.0017.1657.0014", "Brocade 16Gb FC HBA, 2 ports", "Boot BIOS ROM", "3.2.3.0", "3.2.3.0",
                "rewrite"]
NOT_FLASHED = "self-discovery done; no upgrade due, not flashed"
# The host whose tar alters bfa_boot_fw refuses its copy of the package.
NOT_TRUSTED = ["tar-alters"] + NO_DEVICE + [
    "package not trusted", "",
    "verify-package.sh: /var/lib/fchba-update/runs/RUN/%s: listed file bfa_boot_fw does not match its checksum"
    % PACKAGE]


def any_run(row):
    """A report row with the run directory's name (the run's id) as RUN."""
    return [re.sub(r"/runs/[0-9A-Za-z-]+/", "/runs/RUN/", cell) for cell in row]


def report_csv(phase):
    with open(os.path.join(WORK, "reports", phase, "report.csv"), newline="", encoding="utf-8") as handle:
        return list(csv.reader(handle))


def report_rows(phase):
    """report.csv up to its meaning column."""
    return [row[:10] for row in report_csv(phase)]


def history_cells(phase):
    """{host: (last flash, interrupted flashes)}: the host's update history
    in report.csv."""
    rows = report_csv(phase)
    assert rows[0][10:] == ["last_flash", "interrupted_flashes"], rows[0]
    return {row[0]: tuple(row[10:]) for row in rows[1:]}


# A last flash in report.csv: the history's start time and the result.
FLASHED = r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ flashed \(tool exit 0\)$"


def host_history(history_db):
    """The runs fchba-history of the build lists from a host's database."""
    listed = subprocess.run(["build/fchba-history", "--json", "--file", history_db], capture_output=True,
                            text=True, check=True).stdout
    return json.loads(listed)["runs"]


def record(phase, host):
    with open(os.path.join(WORK, "reports", phase, "hosts", host + ".json"), encoding="utf-8") as handle:
        return json.load(handle)


FLEET = "fleet"


def host_path(host, *parts):
    return os.path.join(WORK, FLEET, "hosts", host, *parts)


def component_log(host):
    """The host's /var/tesk/Component.log, or None."""
    path = host_path(host, "var", "upper", "tesk", "Component.log")
    if not os.path.exists(path):
        return None
    with open(path, encoding="utf-8", errors="replace") as handle:
        return handle.read()


def last_run(host):
    """The component log of the host's latest run."""
    log = component_log(host) or ""
    return log[log.rfind(SEPARATOR):]


def run_dirs(host):
    """The run directories in the host's staging directory, oldest first."""
    runs = host_path(host, "var", "upper", "lib", "fchba-update", "runs")
    return sorted(os.path.join(runs, name) for name in os.listdir(runs)) if os.path.isdir(runs) else []


def staging(host, *parts):
    """The staging directory, or a path in its latest run's directory."""
    if not parts:
        return host_path(host, "var", "upper", "lib", "fchba-update")
    latest = (run_dirs(host) or [host_path(host, "no-run")])[-1]
    return os.path.join(latest, *parts)


def mtime(path):
    return os.stat(path).st_mtime_ns


def playbook_log(phase):
    with open(os.path.join(WORK, phase + ".log"), encoding="utf-8", errors="replace") as handle:
        return handle.read()


def recap(phase):
    """PLAY RECAP of a run: {host: {"ok": n, "changed": n, ...}}."""
    log = playbook_log(phase)
    hosts = {}
    for line in log[log.rfind("PLAY RECAP"):].splitlines()[1:]:
        match = re.match(r"^(\S+)\s+:\s+(.*)$", line)
        if match:
            hosts[match.group(1)] = {key: int(value) for key, value in re.findall(r"(\w+)=(\d+)", match.group(2))}
    return hosts


def flashed_anywhere():
    """Hosts whose simulated flash tool ran or whose log shows a flash."""
    return [host for host in HOSTS if os.path.exists(staging(host, PACKAGE, "bcu.calls"))
            or "Performing flash" in (component_log(host) or "")]


class Expectations(unittest.TestCase):
    maxDiff = None

    def assertRows(self, phase, expected):
        """The report's rows, one per host here; the row of the host with
        a missing package holds Ansible's message and is checked apart.
        Returns every row."""
        rows = report_rows(phase)
        self.assertEqual(rows[0], ["host", "device_id", "product_id", "item_type", "package_version",
                                   "active_version", "action", "outcome", "exit_status", "meaning"])
        self.assertEqual(rows[1:len(expected) + 1], [[host] + row for host, row in zip(HOSTS, expected)])
        self.assertEqual(len(rows), 1 + len(HOSTS))
        return rows

    def assertNoPackageRow(self, row):
        self.assertEqual(row[:9], ["no-package"] + NO_DEVICE + ["error", ""])
        self.assertRegex(row[9], r"^Copy the package: .*missing/fchba-update-brocade\.tar\.gz")


class InvalidTest(unittest.TestCase):
    """discover.yml with fchba_update_log_lines=many and an executable name
    that is not one of the choices, on the fresh hosts."""

    def test_stopped_before_any_host(self):
        log = playbook_log("invalid")
        self.assertIn("argument 'fchba_update_log_lines' is of type <class 'str'> and we were unable to convert to "
                      "int", log)
        self.assertIn("value of fchba_update_executable must be one of: fchba-update, fchba-update-qlogic, "
                      "fchba-update-emulex, got: fchba-update-brocade", log)
        self.assertEqual({host: (counts["ok"], counts["failed"]) for host, counts in recap("invalid").items()
                          if host != "localhost"}, {host: (0, 1) for host in HOSTS})
        for host in HOSTS:
            self.assertFalse(os.path.exists(staging(host)), host)
            self.assertIsNone(component_log(host), host)


class PlanTest(Expectations):
    """update.yml --check on the fresh hosts, batches of 2: the hosts are
    staged and discovered, nothing is flashed, and the plan goes batch by
    batch as the real rollout of the next phase does, stopping at batch 3."""

    def test_nothing_flashed(self):
        self.assertEqual(flashed_anywhere(), [])
        # Staged and discovered up to the stop (no-adapters: no document).
        for host in HOSTS[:5]:
            self.assertTrue(os.path.exists(staging(host, PACKAGE, "fchba-update")), host)
            self.assertEqual(component_log(host).count(SEPARATOR), 1, host)
        for host in HOSTS[:4]:
            self.assertTrue(os.path.exists(staging(host, PACKAGE, "discovery.xml")), host)
        self.assertFalse(os.path.exists(os.path.join(WORK, "reports", "plan", "report.csv")))

    def test_plan_batch_by_batch(self):
        with open(os.path.join(WORK, "reports", "plan", "plan.csv"), newline="", encoding="utf-8") as handle:
            rows = list(csv.reader(handle))
        self.assertEqual(rows[1:], [
            ["1", "upgrade-due", "would be flashed"] + BROCADE_825,
            ["2", "rewrite-only", "not needed"] + NO_DEVICE,
            ["2", "unknown-model", "not needed"] + NO_DEVICE,
            ["3", "tool-fails", "would be flashed"] + BROCADE_825,
            ["3", "no-adapters", "discovery failed"] + NO_DEVICE,
        ] + [["", host, "not attempted"] + NO_DEVICE for host in HOSTS[5:]])


class UpdateStopTest(Expectations):
    """Default rollout, batches of 2, after the plan: the canary flashes,
    batch 2 needs nothing, batch 3 fails (flash tool; no adapters) and stops
    the rollout."""

    def test_report_rows(self):
        self.assertRows("update-stop", [
            BROCADE_825 + ["flashed", "1", "flashed"],
            BROCADE_1860 + ["not needed", "3", NOT_FLASHED],
            NO_DEVICE + ["not needed", "3", NOT_FLASHED],
            BROCADE_825 + ["failed", "7", "failed"],
            NO_DEVICE + ["discovery failed", "7", "self-discovery failed"],
            NO_DEVICE + ["not attempted", "", ""],
            NO_DEVICE + ["not attempted", "", ""],
            NO_DEVICE + ["not attempted", "", ""],
            NO_DEVICE + ["not attempted", "", ""],
        ])

    def test_batches_canary_first(self):
        batches = {host: record("update-stop", host)["batch"] for host in HOSTS[:5]}
        self.assertEqual(batches, {
            "upgrade-due": ["upgrade-due"],
            "rewrite-only": ["rewrite-only", "unknown-model"],
            "unknown-model": ["rewrite-only", "unknown-model"],
            "tool-fails": ["tool-fails", "no-adapters"],
            "no-adapters": ["tool-fails", "no-adapters"],
        })

    def test_hosts_ran_in_batch_order(self):
        # Each batch's last log write comes before the next batch's unpacking
        # (the unpacked files' change time; tar restores their modification
        # time), as the hosts themselves recorded the times.
        order = [["upgrade-due"], ["rewrite-only", "unknown-model"], ["tool-fails", "no-adapters"]]
        log = lambda host: host_path(host, "var", "upper", "tesk", "Component.log")
        unpacked = lambda host: os.stat(staging(host, PACKAGE, "fchba-update")).st_ctime_ns
        for earlier, later in zip(order, order[1:]):
            self.assertLessEqual(max(mtime(log(h)) for h in earlier), min(unpacked(h) for h in later),
                                 (earlier, later))

    def test_flash_only_where_due(self):
        calls = {host: os.path.exists(staging(host, PACKAGE, "bcu.calls")) for host in HOSTS[:5]}
        self.assertEqual(calls, {"upgrade-due": True, "rewrite-only": False, "unknown-model": False,
                                 "tool-fails": True, "no-adapters": False})
        self.assertIn("Flash complete [1]", last_run("upgrade-due"))
        self.assertIn("Flash Engine exit code: 1\nFlash complete [7]\n", last_run("tool-fails"))
        # The plan's discovery, then this run's.
        for host in ("rewrite-only", "unknown-model"):
            self.assertEqual(component_log(host).count(SEPARATOR), 2, host)
            self.assertNotIn("Performing flash", component_log(host), host)

    def test_histories_carried(self):
        # The host's history after the run: the flash's outcome, or no
        # flash at all; the role keeps no record of its own on the host.
        cells = history_cells("update-stop")
        self.assertRegex(cells["upgrade-due"][0], FLASHED)
        self.assertRegex(cells["tool-fails"][0], r" failed \(tool exit 1\)$")
        self.assertEqual(cells["rewrite-only"], ("none recorded", ""))
        self.assertEqual(cells["upgrade-late"], ("", ""))
        (run,) = record("update-stop", "upgrade-due")["history"]["runs"]
        self.assertEqual((run["result"], run["tool_exit"], run["component_status"]), ("flashed", 0, 1))
        self.assertEqual(run["items"][0]["from"], "3.0.3.0")
        kept = set(os.listdir(run_dirs("upgrade-due")[-1]))
        self.assertEqual(kept & {"started", "status", "reported"}, set())

    def test_run_log_lines_recorded(self):
        flash = record("update-stop", "tool-fails")["flash"]
        self.assertEqual(int(flash["status"]), 7)
        self.assertEqual(flash["log"][0], SEPARATOR)
        self.assertEqual(flash["log"][-2:], ["Flash Engine exit code: 1", "Flash complete [7]"])
        discovery = record("update-stop", "no-adapters")["discovery"]
        self.assertEqual(discovery["log"][-1], "WARNING! : No supported adapters found.")

    def test_later_batches_untouched(self):
        for host in ("upgrade-late", "no-package", "sudo-login", "tar-alters"):
            self.assertFalse(os.path.exists(staging(host)), host)
            self.assertIsNone(component_log(host), host)
        for host in ("upgrade-late", "unreachable", "no-package", "sudo-login", "tar-alters"):
            self.assertFalse(os.path.exists(os.path.join(WORK, "reports", "update-stop", "hosts", host + ".json")))


class RefusedTest(unittest.TestCase):
    """Runs refused on the controller, before any other phase: without a
    keyring, and with a package that is not trusted on each of four hosts
    (refused.ini). No host was touched and no report was started."""

    def test_no_keyring(self):
        self.assertIn("No fchba_update_keyring is set: the packages' signatures would not be checked",
                      playbook_log("refused-no-keyring"))

    def test_every_untrusted_package_named_with_its_cause(self):
        log = playbook_log("refused-packages")
        causes = {
            "forged": "SHA256SUMS.sig is a bad signature of SHA256SUMS: one of them was changed",
            "stranger": "SHA256SUMS.sig was not made by a key of " + os.path.join(WORK, "trusted.gpg"),
            "unsigned": "SHA256SUMS.sig is missing or not a regular file",
            "unlisted": "unlisted.sh is not listed in SHA256SUMS",
        }
        for kind, cause in causes.items():
            package = os.path.join(WORK, "packages", kind, PACKAGE + ".tar.gz")
            self.assertIn("Package %s is not trusted, nothing was run on any host: %s" % (package, cause), log)

    def test_no_host_touched(self):
        for host in HOSTS:
            self.assertFalse(os.path.exists(staging(host)), host)
            self.assertIsNone(component_log(host), host)
        for phase in ("refused-no-keyring", "refused-packages"):
            self.assertFalse(os.path.exists(os.path.join(WORK, "reports", phase)), phase)


class UncheckedTest(unittest.TestCase):
    """discover.yml on one host with fchba_update_allow_unsigned and no
    keyring: it runs, and the report says the origin was not checked."""

    def test_runs_and_says_unchecked(self):
        with open(os.path.join(WORK, "reports", "unchecked", "run.json"), encoding="utf-8") as handle:
            run = json.load(handle)
        self.assertEqual((run["origin_checked"], run["keyring"]), (False, ""))
        self.assertEqual(report_rows("unchecked")[1:],
                         [["upgrade-due"] + BROCADE_825 + ["upgrade due", "3", "self-discovery done"]])
        self.assertEqual(record("unchecked", "upgrade-due")["package_check"]["checked"], False)
        with open(os.path.join(WORK, "reports", "unchecked", "report.html"), encoding="utf-8") as handle:
            self.assertIn("The package was not checked for origin", handle.read())


class DiscoverTest(Expectations):
    """Discovery on every host, after the update above and a discovery in
    check mode."""

    def test_report_rows(self):
        rows = self.assertRows("discover", [
            BROCADE_825 + ["upgrade due", "3", "self-discovery done"],
            BROCADE_1860 + ["up to date", "3", "self-discovery done"],
            NO_DEVICE + ["no supported devices", "3", "self-discovery done"],
            BROCADE_825 + ["upgrade due", "3", "self-discovery done"],
            NO_DEVICE + ["discovery failed", "7", "self-discovery failed"],
            BROCADE_825 + ["upgrade due", "3", "self-discovery done"],
            NO_DEVICE + ["unreachable", "", ""],
        ])
        self.assertNoPackageRow(rows[8])
        self.assertEqual(rows[9], ["sudo-login"] + BROCADE_825 + ["upgrade due", "3", "self-discovery done"])
        self.assertEqual(any_run(rows[10]), NOT_TRUSTED)

    def test_check_mode_discovers_alike(self):
        self.assertEqual([any_run(row) for row in report_rows("discover-check")],
                         [any_run(row) for row in report_rows("discover")])

    def test_second_run_changes_no_host(self):
        changed = {host: counts["changed"] for host, counts in recap("discover").items() if host != "localhost"}
        self.assertEqual(changed, {host: 0 for host in HOSTS})

    def test_signed_package_checked_on_each_host(self):
        for host in ("upgrade-due", "no-adapters", "sudo-login"):
            check = record("discover", host)["package_check"]
            self.assertEqual((check["checked"], int(check["status"])), (True, 0), host)
            self.assertRegex(check["message"], r": trusted, signed by [0-9A-F]{40}$")

    def test_untrusted_copy_runs_nothing(self):
        # The host's copy is there, altered; nothing of it ran.
        with open(staging("tar-alters", PACKAGE, "bfa_boot_fw"), "rb") as handle:
            self.assertTrue(handle.read().endswith(b"altered\n"))
        self.assertIsNone(component_log("tar-alters"))
        self.assertFalse(os.path.exists(staging("tar-alters", PACKAGE, "discovery.xml")))
        self.assertEqual(int(record("discover", "tar-alters")["package_check"]["status"]), 6)

    def test_staging_root_only_and_archive_modes_not_taken_over(self):
        # The sample's archive names another user and modes that let
        # everyone write, with setuid and setgid executables (fleet/test.sh).
        for host in ("upgrade-due", "sudo-login"):
            runs = run_dirs(host)
            for path in (staging(host), os.path.dirname(runs[-1]), runs[-1], staging(host) + "/.package-check"):
                info = os.lstat(path)
                self.assertEqual((info.st_uid, info.st_gid, oct(info.st_mode & 0o7777)), (0, 0, "0o700"),
                                 "%s: %s" % (host, path))
            unpacked = staging(host, PACKAGE)
            entries = [unpacked] + [os.path.join(top, name) for top, dirs, files in os.walk(unpacked)
                                    for name in dirs + files]
            self.assertGreater(len(entries), 5, host)
            for path in entries:
                info = os.lstat(path)
                self.assertEqual((info.st_uid, info.st_gid, oct(info.st_mode & 0o6022)), (0, 0, "0o0"),
                                 "%s: %s" % (host, path))

    def test_documents_fetched(self):
        hosts_dir = os.path.join(WORK, "reports", "discover", "hosts")
        fetched = sorted(name[:-len(".discovery.xml")] for name in os.listdir(hosts_dir)
                         if name.endswith(".discovery.xml"))
        self.assertEqual(fetched, sorted(["upgrade-due", "rewrite-only", "unknown-model", "tool-fails",
                                          "upgrade-late", "sudo-login"]))

    def test_failed_discovery_log_lines(self):
        # Packages from make-package.sh carry a manifest, checked first.
        self.assertEqual(record("discover", "no-adapters")["discovery"]["log"], [
            SEPARATOR, "Verifying package...done.", "Loading references...done.",
            "Performing discovery...",
            "WARNING! : No supported adapters found."])

    def test_nothing_flashed(self):
        self.assertFalse(os.path.exists(staging("no-package", PACKAGE)))
        for host in HOSTS[:6]:
            self.assertFalse(os.path.exists(staging(host, PACKAGE, "bcu.calls")), host)
            self.assertNotIn("Performing flash", last_run(host), host)
        # Discovered in check mode, then by this run.
        self.assertEqual(component_log("upgrade-late").count(SEPARATOR), 2)

    def test_unreachable_reported(self):
        self.assertFalse(record("discover", "unreachable")["reached"])


class ReportTagTest(unittest.TestCase):
    """discover.yml --tags report: the report made again on the controller."""

    def test_no_host_touched(self):
        self.assertEqual(list(recap("report-tag")), ["localhost"])


class UpdateForcedTest(Expectations):
    """Forced rollout (/f everywhere), batches of 3, no failure limit: every
    host is attempted and every exit meaning shows."""

    def test_report_rows(self):
        rows = self.assertRows("update-forced", [
            BROCADE_825 + ["flashed", "1", "flashed"],
            BROCADE_1860 + ["flashed", "1", "flashed"],
            NO_DEVICE + ["nothing was done", "3", "nothing was done"],
            BROCADE_825 + ["failed", "7", "failed"],
            NO_DEVICE + ["discovery failed", "7", "self-discovery failed"],
            BROCADE_825 + ["flashed", "1", "flashed"],
            NO_DEVICE + ["unreachable", "", ""],
        ])
        self.assertNoPackageRow(rows[8])
        self.assertEqual(rows[9], ["sudo-login"] + BROCADE_825 + ["flashed", "1", "flashed"])
        self.assertEqual(any_run(rows[10]), NOT_TRUSTED)
        self.assertIsNone(component_log("tar-alters"))

    def test_changed_only_where_flashed(self):
        # Exit 1 changed the host; 3 (nothing was done), 7 (failed), a host
        # that refused its copy and the already staged package did not.
        changed = {host: counts["changed"] > 0 for host, counts in recap("update-forced").items()
                   if host != "localhost"}
        self.assertEqual(changed, {host: host in ("upgrade-due", "rewrite-only", "upgrade-late", "sudo-login")
                                   for host in HOSTS})

    def test_batches(self):
        batches = {host: record("update-forced", host)["batch"] for host in HOSTS}
        self.assertEqual(batches["upgrade-due"], ["upgrade-due"])
        self.assertEqual(batches["tool-fails"], ["rewrite-only", "unknown-model", "tool-fails"])
        self.assertEqual(batches["unreachable"], ["no-adapters", "upgrade-late", "unreachable"])
        self.assertEqual(batches["no-package"], ["no-package", "sudo-login", "tar-alters"])

    def test_forced_runs(self):
        self.assertTrue(os.path.exists(staging("rewrite-only", PACKAGE, "bcu.calls")))
        # Flashed through sudo by the ordinary login user.
        self.assertIn("Flash complete [1]", last_run("sudo-login"))
        self.assertIn("Flash complete [1]", last_run("rewrite-only"))
        self.assertIn("ERROR! : No supported hardware was found.", last_run("unknown-model"))
        # A host whose discovery failed is not flashed, forced or not.
        self.assertNotIn("Performing flash", component_log("no-adapters"))


def png_pixels(path):
    """Width, height, bytes per pixel and the unfiltered scanlines of an
    8-bit PNG (what chromium writes)."""
    with open(path, "rb") as handle:
        data = handle.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    position, idat, header = 8, [], None
    while position < len(data):
        length, kind = struct.unpack(">I4s", data[position:position + 8])
        chunk = data[position + 8:position + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", chunk)
        elif kind == b"IDAT":
            idat.append(chunk)
        position += 12 + length
    width, height, depth, colour_type = header[:4]
    if depth != 8 or colour_type not in (2, 6):
        raise ValueError("unexpected PNG format %d/%d" % (depth, colour_type))
    step = 3 if colour_type == 2 else 4
    raw = zlib.decompress(b"".join(idat))
    stride = width * step
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        if kind == 1:
            for i in range(step, stride):
                line[i] = (line[i] + line[i - step]) & 0xFF
        elif kind == 2:
            line = bytearray((a + b) & 0xFF for a, b in zip(line, previous))
        elif kind == 3:
            for i in range(stride):
                left = line[i - step] if i >= step else 0
                line[i] = (line[i] + ((left + previous[i]) >> 1)) & 0xFF
        elif kind == 4:
            for i in range(stride):
                a = line[i - step] if i >= step else 0
                b = previous[i]
                c = previous[i - step] if i >= step else 0
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(bytes(line))
        previous = line
    return width, height, step, rows


class BrowserTest(unittest.TestCase):
    """What chromium rendered of the discovery and the stopped update's
    report.html (--dump-dom) and a screenshot of each."""

    def dom(self, phase):
        with open(os.path.join(WORK, "browser", phase + ".dom.html"), encoding="utf-8") as handle:
            return handle.read()

    def test_discovery_page(self):
        dom = self.dom("discover")
        headings = ["Fleet discovery", "Hosts by outcome", "Devices by action", "Hosts that need an upgrade",
                    "Hosts whose discovery failed", "Unreachable hosts", "Every device"]
        positions = [dom.find(text) for text in headings]
        self.assertNotIn(-1, positions, headings)
        self.assertEqual(positions, sorted(positions))
        need = dom[positions[3]:positions[4]]
        for host in ("upgrade-due", "tool-fails", "upgrade-late", "sudo-login"):
            self.assertIn("<td>%s</td>" % host, need)
        self.assertNotIn("rewrite-only", need)
        failed = dom[positions[4]:positions[5]]
        self.assertIn("no-adapters", failed)
        self.assertIn("Copy the package: ", failed)
        self.assertIn("WARNING! : No supported adapters found.", failed)
        self.assertIn("<li>unreachable</li>", dom[positions[5]:positions[6]])
        self.assertEqual(dom[positions[6]:].count("<tr>"), 1 + 5)

    def test_update_page(self):
        dom = self.dom("update-stop")
        self.assertIn("The rollout stopped after batch 3: 5 host(s) not attempted.", dom)
        not_attempted = dom[dom.find("Hosts not attempted"):dom.find("Rollout, in order")]
        self.assertIn("<li>upgrade-late</li>", not_attempted)
        self.assertIn("<li>unreachable</li>", not_attempted)
        self.assertIn("<li>no-package</li>", not_attempted)
        self.assertIn("<li>sudo-login</li>", not_attempted)
        self.assertIn("<li>tar-alters</li>", not_attempted)
        failed = dom[dom.find("Hosts that failed"):dom.find("Unreachable hosts")]
        self.assertIn("Flash complete [7]", failed)

    def test_screenshots_not_blank(self):
        for phase in ("discover", "update-stop"):
            width, height, step, rows = png_pixels(os.path.join(WORK, "browser", phase + ".png"))
            self.assertEqual((width, height), (1200, 1600))
            counts = {}
            for line in rows:
                for x in range(0, len(line), step * 2):
                    pixel = line[x:x + step]
                    counts[pixel] = counts.get(pixel, 0) + 1
            background = max(counts.values())
            self.assertGreater(len(counts), 20, phase)
            # Text, bars and tables cover a fair share of the page.
            self.assertLess(background / sum(counts.values()), 0.9, phase)


FAULT_HOSTS = ["canary", "held", "lost", "../escape", "=1+2", "dir/host"]
# The fault fleet's host directories, by inventory name.
FAULT_DIRS = {"../escape": "garbled", "=1+2": "hostile-rom", "dir/host": "downgrade"}
FORMULA = '=HYPERLINK("http://example.invalid/","x")'
BROCADE_825_NEWER = BROCADE_825[:4] + ["3.4.0.0", "downgrade"]
BROCADE_825_FORMULA = BROCADE_825[:4] + ["'" + FORMULA, "downgrade"]
NEWER = "self-discovery done; no upgrade due, not flashed; a newer version is active"


def fault_host(name, *parts):
    return os.path.join(WORK, "faults", "hosts", FAULT_DIRS.get(name, name), *parts)


def fault_runs(name):
    runs = fault_host(name, "var", "upper", "lib", "fchba-update", "runs")
    return sorted(os.listdir(runs)) if os.path.isdir(runs) else []


def read(*parts):
    with open(os.path.join(WORK, *parts), encoding="utf-8") as handle:
        return handle.read()


# The flash on dir/host that a power loss cut short before the fault fleet
# ran (fleet/test.sh), as the report shows it: its package was the host's
# own package directory.
INTERRUPTED = r"^started \d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ, package package$"
INTERRUPTED_WARNING = re.compile(r"WARNING! : An earlier flash did not finish \(started \S+, package package\); "
                                 r"the adapters may not hold the firmware it was writing\.")


class FaultsDiscoverTest(Expectations):
    """Discovery on the fault fleet: hostile names and cell text, a
    downgrade, and a host whose history holds an interrupted flash."""

    def test_interrupted_flash_shown_and_counted(self):
        cells = history_cells("faults-discover")
        last, interrupted = cells.pop("dir/host")
        self.assertRegex(interrupted, INTERRUPTED)
        self.assertRegex(last, r" interrupted$")
        self.assertEqual(set(cells.values()), {("none recorded", "")})
        # The component warned in the discovery's log lines, which the
        # record carries.
        log = "\n".join(record("faults-discover", "dir%2Fhost")["discovery"]["log"])
        self.assertRegex(log, INTERRUPTED_WARNING)
        page = read("reports", "faults-discover", "report.html")
        self.assertIn("<b>1</b><span>Hosts with an interrupted flash</span>", page)
        self.assertRegex(page, r'<td>dir/host</td>.*?<span class="interrupted">started ')

    def test_report_rows(self):
        self.assertEqual(report_rows("faults-discover")[1:], [
            ["canary"] + BROCADE_825 + ["upgrade due", "3", "self-discovery done"],
            ["held"] + BROCADE_825 + ["upgrade due", "3", "self-discovery done"],
            ["lost"] + BROCADE_825 + ["upgrade due", "3", "self-discovery done"],
            ["../escape"] + BROCADE_825 + ["upgrade due", "3", "self-discovery done"],
            ["'=1+2"] + BROCADE_825_FORMULA + ["newer version active", "3", "self-discovery done"],
            ["dir/host"] + BROCADE_825_NEWER + ["newer version active", "3", "self-discovery done"],
        ])

    def test_host_names_stay_file_names(self):
        report = os.path.join(WORK, "reports", "faults-discover")
        self.assertEqual(sorted(os.listdir(os.path.join(report, "hosts"))), sorted(
            name + suffix for name in ["canary", "held", "lost", "%2E%2E%2Fescape", "%3D1%2B2", "dir%2Fhost"]
            for suffix in (".json", ".discovery.xml")))
        self.assertFalse(os.path.exists(os.path.join(WORK, "reports", "escape.json")))
        self.assertFalse(os.path.exists(os.path.join(report, "escape.json")))

    def test_newer_version_shown(self):
        page = read("reports", "faults-discover", "report.html")
        newer = page[page.index("Hosts with a newer version active"):page.index("Hosts whose discovery failed")]
        self.assertIn("<td>dir/host</td>", newer)
        self.assertIn("<td>3.4.0.0</td>", newer)
        self.assertIn("<td>=1+2</td>", newer)
        self.assertIn("=HYPERLINK(&quot;http://example.invalid/&quot;,&quot;x&quot;)", newer)


class FaultsUpdateTest(Expectations):
    """The rollout with faults, the page read between its batches, and the
    re-run during a flash in progress."""

    def test_report_rows(self):
        rows = report_rows("faults-update")[1:]
        lost = rows[2]
        self.assertEqual(lost[:9], ["lost"] + BROCADE_825 + ["outcome unknown", ""])
        self.assertRegex(lost[9], r"^flash started \d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC; "
                                  r"the host was not reached again to learn its end$")
        self.assertEqual(rows[:2] + rows[3:], [
            ["canary"] + BROCADE_825 + ["flashed", "1", "flashed"],
            ["held"] + BROCADE_825 + ["flashed", "1", "flashed"],
            ["../escape"] + BROCADE_825 + ["flashed", "1", "flashed"],
            ["'=1+2"] + BROCADE_825_FORMULA + ["not needed", "3", NEWER],
            ["dir/host"] + BROCADE_825_NEWER + ["not needed", "3", NEWER],
        ])

    def test_lost_host_finished_its_flash(self):
        # The flash went on without the controller and left its outcome in
        # the host's history.
        (run,) = host_history(fault_host("lost", "var", "upper", "tesk", "history.db"))
        self.assertEqual((run["result"], run["tool_exit"], run["component_status"]), ("flashed", 0, 1))
        # The report has the history as the discovery before the flash left it.
        self.assertEqual(history_cells("faults-update")["lost"], ("none recorded", ""))

    def test_histories_after_the_rollout(self):
        cells = history_cells("faults-update")
        for host in ("canary", "held", "../escape"):
            self.assertRegex(cells[host][0], FLASHED, host)
            self.assertEqual(cells[host][1], "", host)
        # Not flashed again: still interrupted.
        self.assertRegex(cells["dir/host"][1], INTERRUPTED)
        self.assertIn("<b>1</b><span>Hosts with an interrupted flash</span>",
                      read("reports", "faults-update", "report.html"))

    def test_undecodable_tool_output_shown(self):
        flash = json.loads(read("reports", "faults-update", "hosts", "%2E%2E%2Fescape.json"))["flash"]
        self.assertEqual(int(flash["status"]), 1)
        page = read("reports", "faults-update", "report.html")
        self.assertIn("tool \\xff\\xfe bytes \\x00 nul", page)

    def test_state_and_items_after_the_run(self):
        run = json.loads(read("reports", "faults-update", "run.json"))
        self.assertEqual((run["state"], run["batches_done"]), ("finished", 4))
        page = read("reports", "faults-update", "report.html")
        self.assertIn('<p class="state finished">Finished ', page)
        devices = page[page.index("Every device"):]
        self.assertRegex(devices, r"<td>canary</td>.*?upgrade</span></td><td>flashed</td>")
        self.assertRegex(devices, r"<td>dir/host</td>.*?downgrade</span></td><td>not flashed</td>")

    def test_page_between_batches(self):
        page = read("faults-between-batches.html")
        self.assertRegex(page, r"Running: the rollout goes on \(last update [^)]*; 1 batch\(es\) done\)")
        self.assertNotIn("stopped", page)

    def test_rerun_found_the_flash_in_progress(self):
        # The limited run replaced the discovery's report whole.
        run = json.loads(read("reports", "faults-discover", "run.json"))
        self.assertEqual((run["kind"], run["hosts"], run["limit"]), ("update", ["held"], "held"))
        self.assertEqual(report_rows("faults-discover")[1:], [
            ["held", "", "", "", "", "", "", "flash in progress", "",
             "another flash holds the host's flash lock; nothing was copied, removed or run"]])
        self.assertEqual(os.listdir(os.path.join(WORK, "reports", "faults-discover", "hosts")), ["held.json"])
        self.assertIn("Rolling update (1 of 6 inventory hosts, chosen by --limit held)",
                      read("reports", "faults-discover", "report.html"))
        # Nothing copied, removed or run on the host: one run directory, the
        # rollout's, and the component's log holds the rollout's two runs.
        self.assertEqual(len(fault_runs("held")), 1)
        with open(fault_host("held", "var", "upper", "tesk", "Component.log"), encoding="utf-8",
                  errors="replace") as handle:
            self.assertEqual(handle.read().count(SEPARATOR), 3)


class FaultsAfterTest(unittest.TestCase):
    """The host that stayed away, back: how its flash ended, from the
    host's history."""

    def test_earlier_flash_reported(self):
        rows = report_rows("faults-after")
        self.assertEqual([row[0] for row in rows[1:]], ["lost"])
        self.assertEqual(rows[1][9], "self-discovery done")
        last, interrupted = history_cells("faults-after")["lost"]
        self.assertRegex(last, FLASHED)
        self.assertEqual(interrupted, "")
        # The run's own directory replaced the earlier one.
        self.assertEqual(len(fault_runs("lost")), 1)


class BrowserFaultsTest(unittest.TestCase):
    """The fault rollout's page in chromium, after its script ran."""

    def test_script_ran_and_page_complete(self):
        dom = read("browser", "faults-update.dom.html")
        self.assertRegex(dom, r'<select id="outcome-filter" aria-label')
        self.assertIn('<th data-sort="" title="sort">host</th>', dom)
        self.assertIn("outcome unknown", dom)
        self.assertIn("tool \\xff\\xfe bytes \\x00 nul", dom)
        table = dom[dom.index('<table id="hosts">'):]
        self.assertEqual(table[:table.index("</table>")].count("<tr data-outcome="), 6)


PHASES = {
    "refused": RefusedTest,
    "unchecked": UncheckedTest,
    "invalid": InvalidTest,
    "plan": PlanTest,
    "update-stop": UpdateStopTest,
    "discover": DiscoverTest,
    "report-tag": ReportTagTest,
    "update-forced": UpdateForcedTest,
    "browser": BrowserTest,
    "faults-discover": FaultsDiscoverTest,
    "faults-update": FaultsUpdateTest,
    "faults-after": FaultsAfterTest,
    "browser-faults": BrowserFaultsTest,
}


def main(argv):
    global WORK
    if len(argv) != 3 or argv[1] not in PHASES:
        sys.stderr.write("usage: fleet_checks.py %s WORK_DIR\n" % "|".join(PHASES))
        return 2
    WORK = argv[2]
    suite = unittest.defaultTestLoader.loadTestsFromTestCase(PHASES[argv[1]])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
