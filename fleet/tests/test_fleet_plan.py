"""Unit tests of the check-mode plan (fleet_plan.py) and of the generator
writing the plan or the report."""

import csv
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "roles", "fchba_update", "files"))
import fleet_plan  # noqa: E402
from test_fleet_report import ReportDirectory  # noqa: E402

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


class PlanDirectory(ReportDirectory):
    """A check-mode update driven through the generator's commands: records
    with a discovery and no flash."""

    kind = "update"
    hosts = []

    def host(self, name, batch, started, devices=None, status=3, reached=True, forced=False):
        record = {"host": name, "package": "p", "reached": reached, "started": started, "batch": batch,
                  "error": "", "discovery": {"status": status, "log": []}, "document_ok": devices is not None,
                  "upgrade_due": False, "forced": forced, "flash": None}
        self.put(record, None if devices is None else document(devices).encode())

    def stopped_rollout(self, forced=False):
        """Canary with an upgrade due; batch 2 needs nothing; batch 3's
        discovery fails and stops the rollout before "late"."""
        self.start(["canary", "rewrite", "bare", "broken", "late"], "update", plan=True, force=forced)
        self.host("canary", ["canary"], "1", [UPGRADE_825], forced=forced)
        self.report()
        self.host("rewrite", ["rewrite", "bare"], "2", [REWRITE_1860], forced=forced)
        self.host("bare", ["rewrite", "bare"], "2", [], forced=forced)
        self.report()
        self.host("broken", ["broken"], "3", status=7, forced=forced)
        self.report()

    def plan_rows(self):
        with open(os.path.join(self.dir, "plan.csv"), newline="", encoding="utf-8") as handle:
            return list(csv.reader(handle))

    def rebuild(self):
        """A new generation of what is there; whether anything changed."""
        self.command(["report"])
        return json.loads(self.printed)["changed"]


class PlanTest(PlanDirectory):

    def test_batches_and_items_that_would_change(self):
        self.stopped_rollout()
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
        plans = {(row[1], row[2], row[8]) for row in self.plan_rows()[1:]}
        self.assertEqual(plans, {
            ("canary", "would be flashed", "upgrade"), ("canary", "would be flashed", "rewrite"),
            ("rewrite", "would be flashed", "rewrite"),
            # No device the package knows: the component would do nothing.
            ("bare", "not needed", ""), ("broken", "discovery failed", ""), ("late", "not attempted", ""),
        })
        self.assertIn("(forced: /s /f", self.read("plan.txt"))

    def test_no_host_would_be_flashed(self):
        self.start(["rewrite", "gone"], "update", plan=True)
        self.host("rewrite", ["rewrite"], "1", [REWRITE_1860])
        self.report()
        self.host("gone", ["gone"], "2", reached=False)
        self.report()
        self.assertIn("Would be flashed: no host.\n", self.read("plan.txt"))
        self.assertEqual([row[:3] for row in self.plan_rows()[1:]],
                         [["1", "rewrite", "not needed"], ["2", "gone", "unreachable"]])

    def test_hostile_cells_kept_from_formulas(self):
        self.start(["=1+2"], "update", plan=True)
        self.host("=1+2", ["=1+2"], "1", [("-1", "@SUM(A1)", [("Boot BIOS ROM", "3.2.3.0", "3.0.3.0", "upgrade")])])
        self.report()
        self.assertEqual(self.plan_rows()[1][1:5], ["'=1+2", "would be flashed", "'-1", "'@SUM(A1)"])


class GenerationTest(PlanDirectory):

    def test_rebuild_changes_nothing(self):
        self.stopped_rollout()
        self.assertFalse(self.rebuild())
        self.host("late", ["late"], "4", [UPGRADE_825])
        self.report()
        self.assertTrue(json.loads(self.printed)["changed"])

    def test_each_run_replaces_the_other_kind_of_files(self):
        # A plan after a real run: the report goes, so nothing claims a flash.
        self.start(["canary"], "update")
        self.host("canary", ["canary"], "1", [UPGRADE_825])
        self.report()
        self.assertTrue(os.path.exists(os.path.join(self.dir, "report.html")))
        self.start(["canary"], "update", plan=True)
        published = [name for name in os.listdir(self.dir) if not name.startswith(".")]
        self.assertEqual(sorted(published), ["hosts", "incoming", "plan.csv", "plan.txt", "run.json"])
        # A real run after the plan: the stale plan goes, the report comes.
        self.start(["canary"], "update")
        published = [name for name in os.listdir(self.dir) if not name.startswith(".")]
        self.assertEqual(sorted(published), ["hosts", "incoming", "report.csv", "report.html", "run.json"])

    def test_discovery_in_check_mode_is_a_report(self):
        self.start(["canary"], "discover")
        self.host("canary", ["canary"], "1", [UPGRADE_825])
        self.report()
        self.assertIn("upgrade due", self.read("report.csv"))


if __name__ == "__main__":
    unittest.main()
