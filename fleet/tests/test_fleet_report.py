"""Unit tests of the fleet report generator (standard library unittest)."""

import base64
import csv
import html.parser
import io
import json
import marshal
import os
import re
import sys
import tempfile
import unittest
from unittest import mock
from xml.sax.saxutils import quoteattr

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "roles", "fchba_update", "files"))
import fleet_outcomes  # noqa: E402
import fleet_report  # noqa: E402
import fleet_csv  # noqa: E402
import fleet_text  # noqa: E402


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
           host="h", package_check=None):
    return {
        "host": host, "package": "pkg.tar.gz", "reached": reached, "started": started, "batch": batch or [host],
        "error": error, "package_check": package_check, "in_progress": False,
        "discovery": None if discovery is None else {"status": str(discovery), "log": ["discovery line"]},
        "document_ok": discovery == 3,
        "flash": None if flash is None else {"status": str(flash), "log": ["flash line"]},
    }


DOWNGRADE = ("1657.0013.1657.0021", "Brocade 8Gb FC HBA, 1 port", [("3.2.3.0", "3.4.0.0", "downgrade")])


def parse(text):
    return fleet_outcomes.parse_document(text.encode("utf-8") if isinstance(text, str) else text)


class Tags(html.parser.HTMLParser):
    """The tags of a page, and the attributes that would fetch something."""

    @classmethod
    def of(cls, page):
        parser = cls()
        parser.found = {"tags": [], "references": []}
        parser.feed(page)
        return parser.found

    def handle_starttag(self, tag, attrs):
        self.found["tags"].append(tag)
        self.found["references"] += [(tag, name) for name, _ in attrs if name in ("href", "src", "action")]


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


class HostileTextTest(unittest.TestCase):
    """Whatever bytes a host sends are shown, never crashed on."""

    def test_shown(self):
        cases = [
            ("plain text, tab\there", "plain text, tab\there"),
            ("nul\x00 bell\x07 escape\x1b[31m", "nul\\x00 bell\\x07 escape\\x1b[31m"),
            ("line\nbreak\rreturn", "line\\x0abreak\\x0dreturn"),
            # Undecodable bytes as Ansible and surrogateescape carry them.
            ("\udcff\udcfe", "\\xff\\xfe"),
            ("lone \ud800 surrogate", "lone \ufffd surrogate"),
            ("C1 \x85 and DEL \x7f", "C1 \\x85 and DEL \\x7f"),
            ("non-ASCII é 日本", "non-ASCII é 日本"),
            (None, ""),
            (12, "12"),
        ]
        for value, expected in cases:
            self.assertEqual(fleet_text.shown(value), expected, repr(value))
            fleet_text.shown(value).encode("utf-8")

    def test_log_line_capped_and_marked(self):
        self.assertEqual(fleet_text.log_line("x" * 500), "x" * 500)
        self.assertEqual(fleet_text.log_line("x" * 20000), "x" * 500 + " [... 19500 characters cut]")

    def test_csv_cells(self):
        cases = [
            ('=HYPERLINK("http://example.invalid/","x")', '\'=HYPERLINK("http://example.invalid/","x")'),
            ("=1+2", "'=1+2"), ("+1", "'+1"), ("-1", "'-1"), ("@SUM(A1)", "'@SUM(A1)"),
            ("\tcmd", "'\tcmd"), ("\rcmd", "'\\x0dcmd"), ("a=1", "a=1"), ("", ""), ("3.2.3.0", "3.2.3.0"),
        ]
        for value, expected in cases:
            self.assertEqual(fleet_text.csv_cell(value), expected, repr(value))

    def test_file_names(self):
        cases = [
            ("upgrade-due", "upgrade-due"), ("web1.example.com", "web1.example.com"),
            ("../escape", "%2E%2E%2Fescape"), ("dir/host", "dir%2Fhost"), ("..", "%2E%2E"),
            (".hidden", "%2Ehidden"), ("a..b", "a.%2Eb"), ("=1+2", "%3D1%2B2"), ("100%", "100%25"),
            ("é", "%C3%A9"), ("x\udcff", "x%FF"), ("sp ace\x00", "sp%20ace%00"),
        ]
        for host, name in cases:
            self.assertEqual(fleet_text.file_name(host), name, host)
            self.assertEqual(fleet_text.host_name(name), host, name)
            self.assertNotIn("/", name)
            self.assertFalse(name.startswith("."), name)
            self.assertNotIn("..", name)

    def test_only_canonical_file_names_map_back(self):
        for stem in ("..", ".x", "a/b", "%2e", "%41", "a%2", "", "a..b"):
            self.assertIsNone(fleet_text.host_name(stem), stem)


class DocumentTest(unittest.TestCase):
    def test_reads_devices_and_items_in_order(self):
        two_items = ("1657.0013.1657.0021", "one port", [("1.0", "0.9", "upgrade"), ("2.0", "2.0", "rewrite")])
        devices = parse(document([REWRITE, two_items]))
        self.assertEqual([d["device_id"] for d in devices], ["1657.0017.1657.0014", "1657.0013.1657.0021"])
        self.assertEqual(devices[1]["items"], [
            {"type": "Boot BIOS ROM", "version": "1.0", "active_version": "0.9", "action": "upgrade"},
            {"type": "Boot BIOS ROM", "version": "2.0", "active_version": "2.0", "action": "rewrite"}])

    def test_actions(self):
        cases = [
            (document([UPGRADE]), {"readable": True, "upgrade_due": True}),
            (document([REWRITE, UPGRADE]), {"readable": True, "upgrade_due": True}),
            (document([REWRITE]), {"readable": True, "upgrade_due": False}),
            (document([DOWNGRADE]), {"readable": True, "upgrade_due": False}),
            (document([]), {"readable": True, "upgrade_due": False}),
            # The word only counts as an action value.
            (document([("upgrade", "upgrade", [("upgrade", "1", "downgrade")])]),
             {"readable": True, "upgrade_due": False}),
            ("<vantor_rom_discovery><devices>", {"readable": False, "upgrade_due": False}),
            (document([UPGRADE], root="other"), {"readable": False, "upgrade_due": False}),
            ("", {"readable": False, "upgrade_due": False}),
        ]
        for text, expected in cases:
            self.assertEqual(fleet_outcomes.document_actions(parse(text)), expected, text)

    def test_undecodable_bytes_and_controls_shown(self):
        text = document([("1657.0013.1657.0022", "ROM XYZ", [("3.2.3.0", "3.0.3.0", "upgrade")])]).encode()
        devices = parse(text.replace(b"ROM XYZ", b"ROM \xff\xfe\x01 end"))
        self.assertEqual(devices[0]["product_id"], "ROM \\xff\\xfe\\x01 end")
        self.assertEqual(devices[0]["items"][0]["action"], "upgrade")
        # NUL is not XML: shown, and the rest of the document still counts.
        devices = parse(text.replace(b"ROM XYZ", b"nul \x00 byte"))
        self.assertEqual(devices[0]["product_id"], "nul \\x00 byte")

    def test_actions_command_reads_a_batch_in_base64(self):
        encoded = base64.b64encode(document([UPGRADE]).encode()).decode()
        given = {"due": encoded, "none": None, "empty": "", "garbled": "not base64 !", "number": 3}
        unreadable = {"readable": False, "upgrade_due": False}
        with mock.patch("sys.stdin", io.TextIOWrapper(io.BytesIO(json.dumps(given).encode()))), \
                mock.patch("sys.stdout", new=io.StringIO()) as out:
            self.assertEqual(fleet_report.main(["fleet_report.py", "actions"]), 0)
        printed = json.loads(out.getvalue())
        self.assertRegex(printed["read"], r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC$")
        self.assertEqual(printed["hosts"], {
            "due": {"readable": True, "upgrade_due": True}, "none": unreadable, "empty": unreadable,
            "garbled": unreadable, "number": unreadable})
        with mock.patch("sys.stdin", io.TextIOWrapper(io.BytesIO(b"[]"))), mock.patch("sys.stderr", new=io.StringIO()):
            self.assertEqual(fleet_report.main(["fleet_report.py", "actions"]), 1)


def devices_of(*devices):
    return parse(document(list(devices)))


class HostOutcomeTest(unittest.TestCase):
    def test_outcomes(self):
        unknown = record(flash=None)
        unknown["flash"] = {"unknown": True, "started": "2026-01-01 00:00:05 UTC", "log": []}
        in_progress = record(discovery=None)
        in_progress["in_progress"] = True
        cases = [
            # kind, record, devices, outcome, status, meaning
            ("discover", None, None, "not attempted", None, ""),
            ("discover", record(reached=False, discovery=None), None, "unreachable", None, ""),
            ("discover", record(), devices_of(UPGRADE), "upgrade due", 3, "self-discovery done"),
            ("discover", record(), devices_of(UPGRADE, DOWNGRADE), "upgrade due", 3, "self-discovery done"),
            ("discover", record(), devices_of(DOWNGRADE, REWRITE), "newer version active", 3,
             "self-discovery done"),
            ("discover", record(), devices_of(REWRITE), "up to date", 3, "self-discovery done"),
            ("discover", record(), [], "no supported devices", 3, "self-discovery done"),
            ("discover", record(discovery=7), None, "discovery failed", 7, "self-discovery failed"),
            ("discover", record(), None, "discovery failed", 3, "self-discovery done, but no readable document"),
            ("discover", record(discovery=None, error="Copy the package: no such file"), None, "error", None,
             "Copy the package: no such file"),
            ("discover", in_progress, None, "flash in progress", None,
             "another flash holds the host's flash lock; nothing was copied, removed or run"),
            ("update", record(flash=1), devices_of(UPGRADE), "flashed", 1, "flashed"),
            ("update", record(flash=3), devices_of(REWRITE), "nothing was done", 3, "nothing was done"),
            ("update", record(flash=7), devices_of(UPGRADE), "failed", 7, "failed"),
            ("update", record(flash=12), devices_of(UPGRADE), "vendor tool result", 12, "vendor tool result 12"),
            ("update", record(), devices_of(REWRITE), "not needed", 3,
             "self-discovery done; no upgrade due, not flashed"),
            ("update", record(), devices_of(DOWNGRADE), "not needed", 3,
             "self-discovery done; no upgrade due, not flashed; a newer version is active"),
            ("update", record(discovery=7), None, "discovery failed", 7, "self-discovery failed"),
            ("update", unknown, devices_of(UPGRADE), "outcome unknown", None,
             "flash started 2026-01-01 00:00:05 UTC; the host was not reached again to learn its end"),
            ("update", in_progress, None, "flash in progress", None,
             "another flash holds the host's flash lock; nothing was copied, removed or run"),
            ("update", None, None, "not attempted", None, ""),
            # The host's own check of its copy: nothing of the package ran.
            ("discover", record(discovery=None, package_check=UNTRUSTED), None, "package not trusted", None,
             UNTRUSTED["message"]),
            ("update", record(discovery=None, package_check=UNTRUSTED), None, "package not trusted", None,
             UNTRUSTED["message"]),
            ("update", record(flash=1, package_check=TRUSTED), devices_of(UPGRADE), "flashed", 1, "flashed"),
            ("update", record(flash=1, package_check=UNCHECKED), devices_of(UPGRADE), "flashed", 1, "flashed"),
        ]
        for kind, rec, devices, outcome, status, meaning in cases:
            result = fleet_outcomes.host_outcome(kind, "h", rec, devices)
            self.assertEqual((result["outcome"], result["status"], result["meaning"]), (outcome, status, meaning),
                             (kind, rec, devices))

    def test_failures_for_the_limit(self):
        failing = {"failed", "vendor tool result", "outcome unknown", "flash in progress", "package not trusted",
                   "discovery failed", "error", "unreachable"}
        self.assertEqual({label for label, failure in fleet_outcomes.OUTCOMES.items() if failure}, failing)

    def test_flash_log_replaces_discovery_log(self):
        result = fleet_outcomes.host_outcome("update", "h", record(flash=1), [])
        self.assertEqual(result["log"], ["flash line"])

    def test_item_outcomes_after_the_run(self):
        cases = [
            # flash status, forced, after the run for (upgrade, rewrite, downgrade)
            (1, False, ["flashed", "not flashed", "not flashed"]),
            (1, True, ["flashed", "flashed", "flashed"]),
            (3, True, ["not flashed"] * 3),
            (7, False, ["flash failed", "not flashed", "not flashed"]),
            (None, False, ["not flashed"] * 3),
        ]
        for status, forced, expected in cases:
            rec = record(flash=status)
            rec["forced"] = forced
            result = fleet_outcomes.host_outcome("update", "h", rec, devices_of(UPGRADE, REWRITE, DOWNGRADE))
            self.assertEqual([d["items"][0]["after"] for d in result["devices"]], expected, (status, forced))

    def test_last_flash_and_interrupted_flashes_from_the_history(self):
        flashed = {"started": "2026-01-03T00:00:00Z", "package": "p3", "result": "flashed", "tool_exit": 0,
                   "unresolved": False}
        cut = {"started": "2026-01-02T00:00:00Z", "package": "p\x1b2", "result": "interrupted",
               "tool_exit": None, "unresolved": True}
        covered = dict(cut, started="2026-01-01T00:00:00Z", unresolved=False)
        cases = [
            # history in the record, last flash, interrupted flashes
            (None, "", []),
            ("None", "", []),
            ({"runs": "x"}, "", []),
            ({"runs": []}, "none recorded", []),
            ({"runs": [flashed, cut, covered]}, "2026-01-03T00:00:00Z flashed (tool exit 0)",
             ["started 2026-01-02T00:00:00Z, package p\\x1b2"]),
            ({"runs": [cut, "x"]}, "2026-01-02T00:00:00Z interrupted",
             ["started 2026-01-02T00:00:00Z, package p\\x1b2"]),
        ]
        for history, last, interrupted in cases:
            rec = record()
            rec["history"] = history
            result = fleet_outcomes.host_outcome("discover", "h", rec, devices_of(REWRITE))
            self.assertEqual((result["last_flash"], result["interrupted"]), (last, interrupted), history)

    def test_batches_numbered_by_start(self):
        outcomes = [
            {"batch": ["b", "c"], "started": "2026-01-01 00:00:02.0"},
            {"batch": ["a"], "started": "2026-01-01 00:00:01.0"},
            {"batch": ["b", "c"], "started": "2026-01-01 00:00:02.5"},
            {"batch": [], "started": ""},
        ]
        self.assertEqual(fleet_outcomes.number_batches(outcomes), 2)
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


class ReportDirectory(unittest.TestCase):
    """A report directory driven through the generator's commands."""

    kind = "discover"
    hosts = ["a"]

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.addCleanup(self.tmp.cleanup)
        self.dir = os.path.join(self.tmp.name, "report")
        self.batch = []
        self.start(self.hosts, self.kind)

    def start(self, hosts, kind, **extra):
        description = dict({"kind": kind, "started": "2026-01-01 00:00:00 UTC", "hosts": hosts,
                            "rollout": {"batch_size": 2, "max_fail_percentage": 0}}, **extra)
        self.command(["start"], json.dumps(description))

    def command(self, arguments, given="", expected=0):
        stdin = mock.MagicMock()
        stdin.buffer = io.BytesIO(given.encode("utf-8", "surrogatepass") if isinstance(given, str) else given)
        with mock.patch("sys.stdin", stdin), mock.patch("sys.stderr", new=io.StringIO()) as err, \
                mock.patch("sys.stdout", new=io.StringIO()) as out:
            status = fleet_report.main(["fleet_report.py", arguments[0], self.dir] + arguments[1:])
        self.assertEqual(status, expected, err.getvalue())
        self.printed = out.getvalue()
        return err.getvalue()

    def put(self, rec, doc=None):
        """A record of the next batch."""
        self.batch.append({"record": rec, "document": base64.b64encode(doc).decode() if doc is not None else None})

    def report(self, final=False, max_fail_percentage="0"):
        """A generation with the batch's records as the role sends them:
        Ansible's JSON, where undecodable bytes are lone surrogates in \\u
        escapes."""
        batch = [entry["record"]["host"] for entry in self.batch]
        self.command(["report"], json.dumps({"batch": batch, "records": self.batch, "final": final,
                                             "max_fail_percentage": max_fail_percentage}))
        self.batch = []

    def read(self, name):
        with open(os.path.join(self.dir, name), encoding="utf-8") as handle:
            return handle.read()

    def rows(self):
        with open(os.path.join(self.dir, "report.csv"), newline="", encoding="utf-8") as handle:
            return list(csv.reader(handle))

    def files(self):
        found = []
        for root, _, names in os.walk(self.dir):
            found += [os.path.relpath(os.path.join(root, name), self.dir) for name in names]
        return sorted(found)


class ReportFilesTest(ReportDirectory):
    """The whole report from hostile host data."""

    hosts = ["a", "b", "c", "../escape", "dir/host", "=1+2", "d"]

    def setUp(self):
        super().setUp()
        hostile = ("1657.0013.1657.0022", "<script>alert(1)</script>", [("3.2.3.0", "<u>x</u>", "upgrade")])
        self.put(record(host="a"), document([hostile, REWRITE]).encode())
        self.put(record(host="b", reached=False, discovery=None))
        failed = record(host="c", discovery=7)
        failed["discovery"]["log"] = ["WARNING! : <img src=x onerror=alert(2)>", "tool said \udcff\udcfe\x00!",
                                      "y" * 20000]
        self.put(failed)
        rom = document([("1657.0013.1657.0022", "PRODUCT", [("3.2.3.0", '=HYPERLINK("http://example.invalid/","x")',
                                                            "upgrade")])]).encode()
        self.put(record(host="../escape"), rom.replace(b"PRODUCT", b"\xff\xfe ROM"))
        self.put(record(host="dir/host"), document([DOWNGRADE]).encode())
        self.put(record(host="=1+2"), document([REWRITE]).encode())
        self.report(final=True)

    def test_csv_rows(self):
        # No record here carries a history: its two columns stay empty.
        self.assertEqual([row[:10] for row in self.rows()], [
            list(fleet_csv.CSV_COLUMNS[:10]),
            ["a", "1657.0013.1657.0022", "<script>alert(1)</script>", "Boot BIOS ROM", "3.2.3.0", "<u>x</u>",
             "upgrade", "upgrade due", "3", "self-discovery done"],
            ["a", "1657.0017.1657.0014", "Brocade 16Gb FC HBA, 2 ports", "Boot BIOS ROM", "3.2.3.0", "3.2.3.0",
             "rewrite", "upgrade due", "3", "self-discovery done"],
            ["b", "", "", "", "", "", "", "unreachable", "", ""],
            ["c", "", "", "", "", "", "", "discovery failed", "7", "self-discovery failed"],
            ["../escape", "1657.0013.1657.0022", "\\xff\\xfe ROM", "Boot BIOS ROM", "3.2.3.0",
             '\'=HYPERLINK("http://example.invalid/","x")', "upgrade", "upgrade due", "3", "self-discovery done"],
            ["dir/host", "1657.0013.1657.0021", "Brocade 8Gb FC HBA, 1 port", "Boot BIOS ROM", "3.2.3.0", "3.4.0.0",
             "downgrade", "newer version active", "3", "self-discovery done"],
            ["'=1+2", "1657.0017.1657.0014", "Brocade 16Gb FC HBA, 2 ports", "Boot BIOS ROM", "3.2.3.0", "3.2.3.0",
             "rewrite", "up to date", "3", "self-discovery done"],
            ["d", "", "", "", "", "", "", "not attempted", "", ""],
        ])
        self.assertEqual({tuple(row[10:]) for row in self.rows()[1:]}, {("", "")})

    def test_records_stay_inside_hosts(self):
        self.assertEqual(self.files(), [
            ".lock", ".outcomes", "hosts/%2E%2E%2Fescape.discovery.xml", "hosts/%2E%2E%2Fescape.json",
            "hosts/%3D1%2B2.discovery.xml", "hosts/%3D1%2B2.json", "hosts/a.discovery.xml", "hosts/a.json",
            "hosts/b.json", "hosts/c.json", "hosts/dir%2Fhost.discovery.xml", "hosts/dir%2Fhost.json",
            "report.csv", "report.html", "run.json"])
        self.assertFalse(os.path.exists(os.path.join(self.tmp.name, "escape.json")))

    def test_html_escapes_host_text(self):
        page = self.read("report.html")
        self.assertNotIn("<script>alert(1)", page)
        self.assertNotIn("<img", page)
        self.assertNotIn("<u>", page)
        self.assertIn("&lt;script&gt;alert(1)&lt;/script&gt;", page)
        self.assertIn("&lt;u&gt;x&lt;/u&gt;", page)
        self.assertIn("WARNING! : &lt;img src=x onerror=alert(2)&gt;", page)
        self.assertIn("tool said \\xff\\xfe\\x00!", page)

    def test_html_is_self_contained(self):
        page = self.read("report.html")
        self.assertNotRegex(page, r"@import|url\(")
        tags = Tags.of(page)["tags"]
        self.assertEqual([tag for tag in tags if tag in ("script", "link", "img", "iframe", "u")], ["script"])
        self.assertIn("default-src 'none'", page)
        # The only URL in markup is the SVG namespace name, never fetched;
        # the URL of the hostile cell text stays text.
        self.assertEqual(re.findall(r"=\"https?://[^\"]*\"", page), ['="http://www.w3.org/2000/svg"'])
        self.assertEqual(Tags.of(page)["references"], [])

    def test_policy_allows_only_the_page_script(self):
        page = self.read("report.html")
        script = re.search(r"<script>(.*?)</script>", page, re.S).group(1)
        digest = base64.b64encode(__import__("hashlib").sha256(script.encode()).digest()).decode()
        self.assertIn("script-src 'sha256-%s'" % digest, page)

    def test_long_lines_cut_and_logs_folded(self):
        page = self.read("report.html")
        self.assertIn("y" * 500 + " [... 19500 characters cut]", page)
        self.assertNotIn("y" * 501, page)
        failed = page[page.index("Hosts whose discovery failed"):page.index("Unreachable hosts")]
        self.assertIn("<details><summary>3 lines</summary>", failed)

    def test_newer_version_shown(self):
        page = self.read("report.html")
        newer = page[page.index("Hosts with a newer version active"):page.index("Hosts whose discovery failed")]
        self.assertIn("<td>dir/host</td>", newer)
        self.assertIn("<td>3.4.0.0</td>", newer)
        self.assertNotIn("dir/host", page[page.index("Hosts that need an upgrade"):page.index(
            "Hosts with a newer version active")])

    def test_host_table_complete_without_script(self):
        page = self.read("report.html")
        table = page[page.index('<table id="hosts">'):]
        table = table[:table.index("</table>")]
        self.assertEqual(table.count("<tr data-outcome="), len(self.hosts))
        self.assertIn('<tr data-outcome="newer version active">', table)

    def test_package_and_state(self):
        page = self.read("report.html")
        self.assertIn("package pkg.tar.gz (carries ", page)
        self.assertIn("; Brocade 16Gb FC HBA, 2 ports 3.2.3.0; ", page)
        self.assertRegex(page, r'<p class="state finished">Finished \d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC\.</p>')
        run = json.loads(self.read("run.json"))
        self.assertEqual((run["state"], run["hosts"]), ("finished", self.hosts))

    def test_no_partial_files_left(self):
        self.assertEqual([name for name in self.files() if name.endswith(".tmp")], [])


class HistoryReportTest(ReportDirectory):
    """The hosts' update histories in the host table, report.csv and the
    summary."""

    hosts = ["cut", "good", "none"]

    def setUp(self):
        super().setUp()
        cut = record(host="cut")
        cut["history"] = {"format": "fchba-history", "version": 1, "runs": [
            {"started": "2026-01-02T00:00:00Z", "package": "<b>pkg</b>", "result": "interrupted",
             "tool_exit": None, "unresolved": True}]}
        good = record(host="good")
        good["history"] = {"runs": [{"started": "2026-01-03T00:00:00Z", "package": "pkg", "result": "failed",
                                     "tool_exit": 2, "unresolved": False}]}
        for rec in (cut, good):
            self.put(rec, document([REWRITE]).encode())
        self.report(final=True)

    def test_csv_columns(self):
        self.assertEqual([row[:1] + row[10:] for row in self.rows()], [
            ["host", "last_flash", "interrupted_flashes"],
            ["cut", "2026-01-02T00:00:00Z interrupted", "started 2026-01-02T00:00:00Z, package <b>pkg</b>"],
            ["good", "2026-01-03T00:00:00Z failed (tool exit 2)", ""],
            ["none", "", ""],
        ])

    def test_page_counts_and_shows_the_interrupted_hosts(self):
        page = self.read("report.html")
        self.assertIn("<b>1</b><span>Hosts with an interrupted flash</span>", page)
        table = page[page.index('<table id="hosts">'):]
        self.assertIn("<th>last flash</th><th>interrupted flashes</th>", table)
        self.assertIn('<span class="interrupted">started 2026-01-02T00:00:00Z, package &lt;b&gt;pkg&lt;/b&gt;'
                      '</span>', table)
        self.assertIn("<td>2026-01-03T00:00:00Z failed (tool exit 2)</td><td></td>", table)


class GenerationTest(ReportDirectory):
    """Generations are published whole, from this run's records only."""

    kind = "update"
    hosts = ["a", "b", "c"]

    def test_failed_generation_keeps_the_previous_one(self):
        self.put(record(host="a", flash=1, batch=["a"]), document([UPGRADE]).encode())
        self.report()
        before = {name: self.read(name) for name in ("report.csv", "report.html", "run.json", "hosts/a.json")}
        self.put(record(host="b", flash=7, batch=["b", "c"]), document([UPGRADE]).encode())

        def broken(run, kind, outcomes):
            raise UnicodeEncodeError("utf-8", "x", 0, 1, "surrogates not allowed")

        renderers = dict(fleet_report.RENDERERS, **{"report.html": broken})
        with mock.patch.object(fleet_report, "RENDERERS", renderers):
            error = self.command(["report"], json.dumps({"records": self.batch}), expected=1)
        self.assertIn("UnicodeEncodeError", error)
        self.assertIn("the previous report stays", error)
        self.assertEqual({name: self.read(name) for name in before}, before)
        self.assertEqual([name for name in self.files() if name.endswith(".tmp")], [])
        self.assertIn("incoming/b.json", self.files())
        # The next generation publishes it.
        self.report()
        self.assertEqual([row[7] for row in self.rows()[1:]], ["flashed", "failed", "not attempted"])

    def test_states(self):
        self.put(record(host="a", flash=1, batch=["a"], started="1"), document([UPGRADE]).encode())
        self.report()
        page = self.read("report.html")
        self.assertRegex(page, r"Running: the rollout goes on \(last update [^)]*; 1 batch\(es\) done\)")
        self.assertNotIn("stopped", page)
        failed = record(host="b", flash=7, batch=["b"], started="2")
        failed["failed"] = True
        self.put(failed, document([UPGRADE]).encode())
        self.report()
        self.assertIn("The rollout stopped after batch 2: 1 host(s) not attempted. Ended ", self.read("report.html"))
        self.assertEqual(json.loads(self.read("run.json"))["state"], "stopped")

    def test_batch_state_follows_the_limit(self):
        def entries(*failed):
            return [{"record": {"host": host, "failed": bad}} for host, bad in failed]

        cases = [
            # batch, records, final, limit, state
            (["a"], entries(("a", True)), False, "0", "stopped"),
            (["a"], entries(("a", False)), False, "0", "running"),
            (["a", "b"], entries(("a", True), ("b", False)), False, "50", "running"),
            (["a", "b", "c"], entries(("a", True), ("b", False), ("c", False)), False, "30", "stopped"),
            # Every host of a batch failed: Ansible stops whatever the limit.
            (["a", "b"], entries(("a", True), ("b", True)), False, "100", "stopped"),
            (["a", "b"], entries(("a", True), ("b", False)), False, "100", "running"),
            # A batch host without a record counts as failed.
            (["a", "b"], entries(("a", False)), False, "0", "stopped"),
            (["a"], entries(("a", True)), True, "0", "finished"),
            (["a"], entries(("a", True)), False, None, "running"),
        ]
        for batch, records, final, limit, state in cases:
            self.assertEqual(fleet_report.batch_state(batch, records, final, limit), state,
                             (batch, records, final, limit))

    def test_report_names_the_batch_hosts_that_failed(self):
        # The role's records carry no "failed": the report decides it, and a
        # host without a record failed too.
        batch = ["a", "b", "c"]
        self.command(["report"], json.dumps({"batch": batch, "records": [
            {"record": record(host="a", flash=1, batch=batch)}, {"record": record(host="b", flash=7, batch=batch)}],
            "final": False, "max_fail_percentage": "50"}))
        self.assertEqual(json.loads(self.printed)["failed"], {"b": "update failed", "c": "not reached"})
        self.assertEqual(json.loads(self.read("run.json"))["state"], "stopped")

    def test_batch_host_without_record_reported(self):
        self.command(["report"], json.dumps({"batch": ["a", "b"], "records": [
            {"record": record(host="a", flash=1, batch=["a", "b"])}], "final": False, "max_fail_percentage": "100"}))
        self.assertEqual(self.rows()[2][7:10], ["unreachable", "", "lost by the playbook before its outcome was recorded"])

    def test_new_run_replaces_an_earlier_one_whole(self):
        self.put(record(host="a", flash=1), document([UPGRADE]).encode())
        self.put(record(host="b", flash=1), document([UPGRADE]).encode())
        self.report(final=True)
        self.start(["b"], "update", limit="b", inventory_hosts=3)
        self.assertEqual(self.files(), [".lock", ".outcomes", "report.csv", "report.html", "run.json"])
        self.assertEqual(self.rows()[1:], [["b", "", "", "", "", "", "", "not attempted", "", "", "", ""]])
        self.put(record(host="b", flash=1), document([UPGRADE]).encode())
        self.report(final=True)
        self.assertEqual([row[0] for row in self.rows()[1:]], ["b"])
        self.assertIn("Rolling update (1 of 3 inventory hosts, chosen by --limit b)", self.read("report.html"))

    def test_changed_records_reread_and_cache_not_trusted(self):
        self.put(record(host="a", flash=7), document([UPGRADE]).encode())
        self.report()
        self.put(record(host="a", flash=1), document([UPGRADE]).encode())
        self.report()
        self.assertEqual(self.rows()[1][7], "flashed")
        with open(os.path.join(self.dir, ".outcomes"), "w", encoding="utf-8") as handle:
            handle.write("{not json")
        self.report()
        self.assertEqual(self.rows()[1][7], "flashed")

    def test_rebuild_says_changed_only_when_a_file_differs(self):
        self.put(record(host="a", flash=1), document([UPGRADE]).encode())
        self.report(final=True)
        self.command(["report"])
        self.assertFalse(json.loads(self.printed)["changed"])
        page = os.path.join(self.dir, "report.html")
        with open(page, "r+b") as handle:
            handle.seek(-3, os.SEEK_END)
            handle.write(b"XXX")
        self.command(["report"])
        self.assertTrue(json.loads(self.printed)["changed"])
        self.assertTrue(self.read("report.html").endswith("</html>\n"))

    def test_cache_others_may_write_is_not_read(self):
        self.put(record(host="a", flash=1), document([UPGRADE]).encode())
        self.report()
        path = os.path.join(self.dir, ".outcomes")
        with open(path, "rb") as handle:
            cache = marshal.load(handle)
        for summary in cache["hosts"].values():
            summary["csv"] = "forged,row\n"
        for mode in (0o666, 0o620):
            with open(path, "wb") as handle:
                marshal.dump(cache, handle)
            os.chmod(path, mode)
            self.command(["report"])
            self.assertEqual(self.rows()[1][7], "flashed", oct(mode))

    def test_update_devices_show_items_after_the_run(self):
        rec = record(host="a", flash=1)
        self.put(rec, document([UPGRADE, REWRITE]).encode())
        self.report()
        devices = self.read("report.html")
        devices = devices[devices.index("Every device"):]
        self.assertIn("<th>after the run</th>", devices)
        self.assertRegex(devices, r"3\.0\.3\.0</td><td>.*?upgrade</span></td><td>flashed</td>")
        self.assertRegex(devices, r"3\.2\.3\.0</td><td>.*?rewrite</span></td><td>not flashed</td>")

    def test_failed_hosts_grouped_by_last_line(self):
        for host, last in (("a", "Flash complete [7]"), ("b", "Flash complete [7]"), ("c", "other end")):
            rec = record(host=host, flash=7)
            rec["flash"]["log"] = ["start", last]
            self.put(rec, document([UPGRADE]).encode())
        self.report()
        page = self.read("report.html")
        failed = page[page.index("Hosts that failed"):page.index("Unreachable hosts")]
        self.assertLess(failed.index("2 host(s): Flash complete [7]"), failed.index("1 host(s): other end"))


if __name__ == "__main__":
    unittest.main()
