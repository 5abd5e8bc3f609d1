"""Unit tests of the check-mode plan and of the writer that picks the plan
or the report (fleet_plan.py)."""

import csv
import json
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "roles", "fchba_update", "files"))
import fleet_plan  # noqa: E402

UPGRADE_825 = ("1657.0013.1657.0022", "Brocade 8Gb FC HBA, 2 ports",
               [("Boot BIOS ROM", "3.2.3.0", "3.0.3.0", "upgrade"), ("Firmware", "3.2.3.0", "3.2.3.0", "rewrite")])
REWRITE_1860 = ("1657.0017.1657.0014", "Brocade 16Gb FC HBA, 2 ports",
                [("Boot BIOS ROM", "3.2.3.0", "3.2.3.0", "rewrite")])


def document(devices):
    parts = ['<?xml version="1.0"?>\n<vantor_rom_discovery version="2.0.0.0"><devices>']
    for device_id, product, items in devices:
        parts.append('<device><device_id value="%s"/><product_id value="%s"/>' % (device_id, product))
        for kind, version, active, action in items:
            parts.append('<fw_item><type value="%s"/><version value="%s"/><active_version value="%s"/>'
                         '<action value="%s"/></fw_item>' % (kind, version, active, action))
        parts.append('</device>')
    parts.append('</devices></vantor_rom_discovery>\n')
    return "".join(parts)


class PlanDirectory(unittest.TestCase):
    """A report directory as a check-mode update leaves it: records with a
    discovery and no flash."""

    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.dir = self.tmp.name
        os.mkdir(os.path.join(self.dir, "hosts"))

    def tearDown(self):
        self.tmp.cleanup()

    def run_json(self, hosts, **settings):
        run = {"kind": "update", "hosts": hosts, "started": "2026-01-02 03:04:05 UTC", "force": False}
        run.update(settings)
        self.write("run.json", json.dumps(run))

    def write(self, name, text):
        with open(os.path.join(self.dir, name), "w", encoding="utf-8") as handle:
            handle.write(text)

    def read(self, name):
        with open(os.path.join(self.dir, name), encoding="utf-8") as handle:
            return handle.read()

    def host(self, name, batch, started, devices=None, status=3, reached=True, forced=False):
        record = {"host": name, "package": "p", "reached": reached, "started": started, "batch": batch,
                  "error": "", "discovery": {"status": status, "log": []}, "document_ok": devices is not None,
                  "upgrade_due": False, "forced": forced, "flash": None}
        self.write(os.path.join("hosts", name + ".json"), json.dumps(record))
        if devices is not None:
            self.write(os.path.join("hosts", name + ".discovery.xml"), document(devices))

    def stopped_rollout(self, forced=False):
        """Canary with an upgrade due; batch 2 needs nothing; batch 3's
        discovery fails and stops the rollout before "late"."""
        self.run_json(["canary", "rewrite", "bare", "broken", "late"], plan=True, force=forced)
        self.host("canary", ["canary"], "1", [UPGRADE_825], forced=forced)
        self.host("rewrite", ["rewrite", "bare"], "2", [REWRITE_1860], forced=forced)
        self.host("bare", ["rewrite", "bare"], "2", [], forced=forced)
        self.host("broken", ["broken"], "3", status=7, forced=forced)

    def plan_rows(self):
        with open(os.path.join(self.dir, "plan.csv"), newline="", encoding="utf-8") as handle:
            return list(csv.reader(handle))


class PlanTest(PlanDirectory):

    def test_batches_and_items_that_would_change(self):
        self.stopped_rollout()
        self.assertTrue(fleet_plan.write(self.dir))
        self.assertEqual(self.plan_rows(), [
            list(fleet_plan.PLAN_COLUMNS),
            # Only the item that needs an upgrade changes without /f.
            ["1", "canary", "would be flashed", UPGRADE_825[0], UPGRADE_825[1], "Boot BIOS ROM", "3.2.3.0",
             "3.0.3.0", "upgrade"],
            ["2", "rewrite", "not needed", "", "", "", "", "", ""],
            ["2", "bare", "not needed", "", "", "", "", "", ""],
            ["3", "broken", "discovery failed", "", "", "", "", "", ""],
            ["", "late", "not attempted", "", "", "", "", "", ""],
        ])
        text = self.read("plan.txt")
        self.assertIn("nothing was flashed", text)
        self.assertIn("Would be flashed: canary.\n", text)
        order = [text.find(part) for part in (
            "Batch 1\n  canary: would be flashed\n    1657.0013.1657.0022 Brocade 8Gb FC HBA, 2 ports, "
            "Boot BIOS ROM: 3.0.3.0 -> 3.2.3.0 (upgrade)\n",
            "Batch 2\n  rewrite: not needed\n  bare: not needed\n",
            "Batch 3\n  broken: discovery failed\n",
            "Not attempted: the rollout would stop before these hosts\n  late: not attempted\n")]
        self.assertNotIn(-1, order)
        self.assertEqual(order, sorted(order))

    def test_forced_flashes_every_host_with_devices(self):
        self.stopped_rollout(forced=True)
        fleet_plan.write(self.dir)
        plans = {(row[1], row[2], row[8]) for row in self.plan_rows()[1:]}
        self.assertEqual(plans, {
            ("canary", "would be flashed", "upgrade"), ("canary", "would be flashed", "rewrite"),
            ("rewrite", "would be flashed", "rewrite"),
            # No device the package knows: the component would do nothing.
            ("bare", "not needed", ""), ("broken", "discovery failed", ""), ("late", "not attempted", ""),
        })
        self.assertIn("(forced: /s /f", self.read("plan.txt"))

    def test_no_host_would_be_flashed(self):
        self.run_json(["rewrite", "gone"], plan=True)
        self.host("rewrite", ["rewrite"], "1", [REWRITE_1860])
        self.host("gone", ["gone"], "2", reached=False)
        fleet_plan.write(self.dir)
        self.assertIn("Would be flashed: no host.\n", self.read("plan.txt"))
        self.assertEqual([row[:3] for row in self.plan_rows()[1:]],
                         [["1", "rewrite", "not needed"], ["2", "gone", "unreachable"]])


class WriterTest(PlanDirectory):

    def test_changed_only_when_content_changes(self):
        self.stopped_rollout()
        self.assertTrue(fleet_plan.write(self.dir))
        self.assertFalse(fleet_plan.write(self.dir))
        self.host("late", ["late"], "4", [UPGRADE_825])
        self.assertTrue(fleet_plan.write(self.dir))

    def test_each_run_replaces_the_other_kind_of_files(self):
        # A real run after a plan: the stale plan goes, the report comes.
        self.write("plan.csv", "stale")
        self.write("plan.txt", "stale")
        self.run_json(["canary"])
        self.host("canary", ["canary"], "1", [UPGRADE_825])
        self.assertTrue(fleet_plan.write(self.dir))
        names = sorted(os.listdir(self.dir))
        self.assertEqual(names, ["hosts", "report.csv", "report.html", "run.json"])
        # A plan after it: the report goes, so nothing claims a flash.
        self.run_json(["canary"], plan=True)
        self.assertTrue(fleet_plan.write(self.dir))
        self.assertEqual(sorted(os.listdir(self.dir)), ["hosts", "plan.csv", "plan.txt", "run.json"])

    def test_discovery_in_check_mode_is_a_report(self):
        self.run_json(["canary"], kind="discover")
        self.host("canary", ["canary"], "1", [UPGRADE_825])
        fleet_plan.write(self.dir)
        self.assertIn("upgrade due", self.read("report.csv"))

    def test_main_prints_whether_changed(self):
        self.stopped_rollout()
        from io import StringIO
        out = StringIO()
        saved, sys.stdout = sys.stdout, out
        try:
            self.assertEqual(fleet_plan.main(["fleet_plan.py", self.dir]), 0)
            self.assertEqual(fleet_plan.main(["fleet_plan.py", self.dir]), 0)
        finally:
            sys.stdout = saved
        self.assertEqual(out.getvalue(), '{"changed": true}\n{"changed": false}\n')


if __name__ == "__main__":
    unittest.main()
