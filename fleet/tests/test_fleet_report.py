"""Unit tests of the fleet report generator (standard library unittest)."""

import csv
import json
import os
import re
import sys
import tempfile
import unittest
from xml.sax.saxutils import quoteattr

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "roles", "fchba_update", "files"))
import fleet_outcomes  # noqa: E402
import fleet_report  # noqa: E402


def document(devices, root="vantor_rom_discovery"):
    """A discovery document as the component formats it; values escaped as
    the XML library escapes them."""
    lines = ['<?xml version="1.0"?>', '<%s version="2.0.0.0">' % root, '  <type value="Fibre Channel HBA"/>',
             '  <devices>']
    for device_id, product, items in devices:
        lines += ['    <device>', '      <device_id value=%s/>' % quoteattr(device_id),
                  '      <product_id value=%s/>' % quoteattr(product), '      <busnumber value=""/>',
                  '      <funcnumber value=""/>']
        for version, active, action in items:
            lines += ['      <fw_item>', '        <type value="Boot BIOS ROM"/>',
                      '        <firmware_id value=""/>', '        <version value=%s/>' % quoteattr(version),
                      '        <active_version value=%s/>' % quoteattr(active), '        <action value=%s/>' % quoteattr(action),
                      '        <duration value="120"/>', '        <message value=""/>',
                      '        <shared value="no"/>', '      </fw_item>']
        lines.append('    </device>')
    lines += ['  </devices>', '</%s>' % root]
    return "\n".join(lines) + "\n"


UNTRUSTED = {"checked": True, "status": 6, "message": "verify-package.sh: /var/lib/fchba-update/pkg: "
             "listed file bfa_boot_fw does not match its checksum"}
TRUSTED = {"checked": True, "status": 0, "message": "verify-package.sh: pkg: trusted, signed by 0123ABCD"}
UNCHECKED = {"checked": False, "status": None, "message": ""}
UPGRADE = ("1657.0013.1657.0022", "Brocade 8Gb FC HBA, 2 ports", [("3.2.3.0", "3.0.3.0", "upgrade")])
REWRITE = ("1657.0017.1657.0014", "Brocade 16Gb FC HBA, 2 ports", [("3.2.3.0", "3.2.3.0", "rewrite")])


def record(reached=True, discovery=3, flash=None, error="", batch=None, started="2026-01-01 00:00:00.000001",
           package_check=None):
    return {
        "host": "h", "package": "pkg.tar.gz", "reached": reached, "started": started, "batch": batch or ["h"],
        "error": error, "package_check": package_check,
        "discovery": None if discovery is None else {"status": str(discovery), "log": ["discovery line"]},
        "flash": None if flash is None else {"status": str(flash), "log": ["flash line"]},
    }


class ExitMeaningTest(unittest.TestCase):
    def test_flash_statuses(self):
        cases = [(1, "flashed"), (3, "nothing was done"), (7, "failed"), (0, "vendor tool result 0"),
                 (2, "vendor tool result 2"), (12, "vendor tool result 12"), (255, "vendor tool result 255")]
        for status, meaning in cases:
            self.assertEqual(fleet_outcomes.flash_meaning(status), meaning, status)

    def test_discovery_statuses(self):
        self.assertEqual(fleet_outcomes.discovery_meaning(3), "self-discovery done")
        self.assertEqual(fleet_outcomes.discovery_meaning(7), "self-discovery failed")
        self.assertEqual(fleet_outcomes.discovery_meaning(0), "self-discovery: unexpected status 0")


class DocumentTest(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def write(self, text):
        path = os.path.join(self.dir.name, "discovery.xml")
        with open(path, "w", encoding="utf-8") as handle:
            handle.write(text)
        return path

    def test_reads_devices_and_items_in_order(self):
        two_items = ("1657.0013.1657.0021", "one port", [("1.0", "0.9", "upgrade"), ("2.0", "2.0", "rewrite")])
        devices = fleet_outcomes.read_document(self.write(document([REWRITE, two_items])))
        self.assertEqual([d["device_id"] for d in devices], ["1657.0017.1657.0014", "1657.0013.1657.0021"])
        self.assertEqual(devices[1]["items"], [
            {"type": "Boot BIOS ROM", "version": "1.0", "active_version": "0.9", "action": "upgrade"},
            {"type": "Boot BIOS ROM", "version": "2.0", "active_version": "2.0", "action": "rewrite"}])

    def test_actions(self):
        cases = [
            (document([UPGRADE]), {"readable": True, "upgrade_due": True}),
            (document([REWRITE, UPGRADE]), {"readable": True, "upgrade_due": True}),
            (document([REWRITE]), {"readable": True, "upgrade_due": False}),
            (document([]), {"readable": True, "upgrade_due": False}),
            # The word only counts as an action value.
            (document([("upgrade", "upgrade", [("upgrade", "1", "downgrade")])]),
             {"readable": True, "upgrade_due": False}),
            ("<vantor_rom_discovery><devices>", {"readable": False, "upgrade_due": False}),
            (document([UPGRADE], root="other"), {"readable": False, "upgrade_due": False}),
            ("", {"readable": False, "upgrade_due": False}),
        ]
        for text, expected in cases:
            self.assertEqual(fleet_outcomes.document_actions(self.write(text)), expected, text)

    def test_missing_document(self):
        self.assertEqual(fleet_outcomes.document_actions(os.path.join(self.dir.name, "none.xml")),
                         {"readable": False, "upgrade_due": False})


class HostOutcomeTest(unittest.TestCase):
    def test_outcomes(self):
        upgrade = [{"device_id": "d", "product_id": "p", "items": [{"action": "upgrade"}]}]
        rewrite = [{"device_id": "d", "product_id": "p", "items": [{"action": "rewrite"}]}]
        cases = [
            # kind, record, devices, outcome, status, meaning
            ("discover", None, None, "not attempted", None, ""),
            ("discover", record(reached=False, discovery=None), None, "unreachable", None, ""),
            ("discover", record(), upgrade, "upgrade due", 3, "self-discovery done"),
            ("discover", record(), rewrite, "up to date", 3, "self-discovery done"),
            ("discover", record(), [], "no supported devices", 3, "self-discovery done"),
            ("discover", record(discovery=7), None, "discovery failed", 7, "self-discovery failed"),
            ("discover", record(), None, "discovery failed", 3, "self-discovery done, but no readable document"),
            ("discover", record(discovery=None, error="Copy the package: no such file"), None, "error", None,
             "Copy the package: no such file"),
            ("update", record(flash=1), upgrade, "flashed", 1, "flashed"),
            ("update", record(flash=3), rewrite, "nothing was done", 3, "nothing was done"),
            ("update", record(flash=7), upgrade, "failed", 7, "failed"),
            ("update", record(flash=12), upgrade, "vendor tool result", 12, "vendor tool result 12"),
            ("update", record(), rewrite, "not needed", 3, "self-discovery done; no upgrade due, not flashed"),
            ("update", record(discovery=7), None, "discovery failed", 7, "self-discovery failed"),
            ("update", None, None, "not attempted", None, ""),
            # The host's own check of its copy: nothing of the package ran.
            ("discover", record(discovery=None, package_check=UNTRUSTED), None, "package not trusted", None,
             UNTRUSTED["message"]),
            ("update", record(discovery=None, package_check=UNTRUSTED), None, "package not trusted", None,
             UNTRUSTED["message"]),
            ("update", record(flash=1, package_check=TRUSTED), upgrade, "flashed", 1, "flashed"),
            ("update", record(flash=1, package_check=UNCHECKED), upgrade, "flashed", 1, "flashed"),
        ]
        for kind, rec, devices, outcome, status, meaning in cases:
            result = fleet_outcomes.host_outcome(kind, "h", rec, devices)
            self.assertEqual((result["outcome"], result["status"], result["meaning"]), (outcome, status, meaning),
                             (kind, rec, devices))

    def test_flash_log_replaces_discovery_log(self):
        result = fleet_outcomes.host_outcome("update", "h", record(flash=1), [])
        self.assertEqual(result["log"], ["flash line"])

    def test_batches_numbered_by_start(self):
        outcomes = [
            {"batch": ["b", "c"], "started": "2026-01-01 00:00:02.0"},
            {"batch": ["a"], "started": "2026-01-01 00:00:01.0"},
            {"batch": ["b", "c"], "started": "2026-01-01 00:00:02.5"},
            {"batch": [], "started": ""},
        ]
        fleet_outcomes.number_batches(outcomes)
        self.assertEqual([o["batch_number"] for o in outcomes], [2, 1, 2, None])


class OriginTest(unittest.TestCase):
    """The page says whether the run checked the packages' signatures."""

    BANNER = "The package was not checked for origin"

    def test_unchecked_run_says_so_first(self):
        page = fleet_report.render_html({"kind": "discover", "origin_checked": False, "keyring": None},
                                        "discover", [])
        self.assertIn(self.BANNER, page)
        self.assertLess(page.index(self.BANNER), page.index('<div class="tiles">'))

    def test_checked_run_names_its_keyring(self):
        for run in ({"origin_checked": True, "keyring": "/srv/keys/trusted.gpg"}, {}):
            page = fleet_report.render_html(dict(run, kind="update"), "update", [])
            self.assertNotIn(self.BANNER, page, run)
        self.assertIn("signatures checked with /srv/keys/trusted.gpg",
                      fleet_report.render_html({"origin_checked": True, "keyring": "/srv/keys/trusted.gpg"},
                                               "discover", []))


class ReportFilesTest(unittest.TestCase):
    """The whole report from a report directory as the playbooks leave it."""

    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)
        root = self.dir.name
        os.mkdir(os.path.join(root, "hosts"))
        hostile = ("1657.0013.1657.0022", "<script>alert(1)</script>", [("3.2.3.0", "<u>x</u>", "upgrade")])
        self.put("run.json", {"kind": "discover", "started": "now", "hosts": ["a", "b", "c", "d"]})
        self.put("hosts/a.json", record())
        self.put("hosts/a.discovery.xml", document([hostile, REWRITE]))
        self.put("hosts/b.json", record(reached=False, discovery=None))
        failed = record(discovery=7)
        failed["discovery"]["log"] = ["WARNING! : <img src=x onerror=alert(2)>"]
        self.put("hosts/c.json", failed)
        fleet_report.write_report(root)

    def put(self, name, content):
        with open(os.path.join(self.dir.name, name), "w", encoding="utf-8") as handle:
            handle.write(content if isinstance(content, str) else json.dumps(content))

    def read(self, name):
        with open(os.path.join(self.dir.name, name), encoding="utf-8") as handle:
            return handle.read()

    def test_csv_rows(self):
        with open(os.path.join(self.dir.name, "report.csv"), newline="", encoding="utf-8") as handle:
            rows = list(csv.reader(handle))
        self.assertEqual(rows, [
            list(fleet_report.CSV_COLUMNS),
            ["a", "1657.0013.1657.0022", "<script>alert(1)</script>", "Boot BIOS ROM", "3.2.3.0", "<u>x</u>",
             "upgrade", "upgrade due", "3", "self-discovery done"],
            ["a", "1657.0017.1657.0014", "Brocade 16Gb FC HBA, 2 ports", "Boot BIOS ROM", "3.2.3.0", "3.2.3.0",
             "rewrite", "upgrade due", "3", "self-discovery done"],
            ["b", "", "", "", "", "", "", "unreachable", "", ""],
            ["c", "", "", "", "", "", "", "discovery failed", "7", "self-discovery failed"],
            ["d", "", "", "", "", "", "", "not attempted", "", ""],
        ])

    def test_html_escapes_host_text(self):
        page = self.read("report.html")
        self.assertNotIn("<script>alert(1)", page)
        self.assertNotIn("<img", page)
        self.assertNotIn("<u>", page)
        self.assertIn("&lt;script&gt;alert(1)&lt;/script&gt;", page)
        self.assertIn("&lt;u&gt;x&lt;/u&gt;", page)
        self.assertIn("WARNING! : &lt;img src=x onerror=alert(2)&gt;", page)

    def test_html_is_self_contained(self):
        page = self.read("report.html")
        self.assertNotRegex(page, r"<script|<link|<img|@import|url\(")
        # The only URL is the SVG namespace name, which is never fetched.
        self.assertEqual(re.findall(r"https?://[^\"' ]+", page), ["http://www.w3.org/2000/svg"])

    def test_no_partial_files_left(self):
        self.assertEqual(sorted(name for name in os.listdir(self.dir.name) if name.startswith("report")),
                         ["report.csv", "report.html"])


if __name__ == "__main__":
    unittest.main()
