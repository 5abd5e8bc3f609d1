"""Unit tests of fleet_record.py: a host's record from what the role's
steps returned, as Ansible registers them."""

import base64
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "roles", "fchba_update", "files"))
import fleet_record  # noqa: E402

UNSAFE = {"status": 8, "summary": "holds an entry that others could change or that cannot be read"}
ACTIONS = {"read": "2026-12-18 03:00:00 UTC", "hosts": {"h": {"readable": True, "upgrade_due": True}}}
DOCUMENT = base64.b64encode(b"<doc/>").decode()
HISTORY = {"format": "fchba-history", "runs": []}
FLASHED_HISTORY = {"format": "fchba-history", "runs": [{"result": "flashed"}]}


def begin(in_progress=False):
    return {"changed": False, "rc": 0, "stdout": json.dumps({"in_progress": in_progress, "changed": False})}


def prepared(status=3, check=None, log=("one", "two", "three")):
    said = {"changed": False, "check": check, "status": status, "document": DOCUMENT if status == 3 else None}
    return {"rc": 0, "stdout_lines": [json.dumps(said), json.dumps(HISTORY)] + list(log)}


def waited(end, lines=("flash one", "flash two"), **result):
    printed = [json.dumps(end)] + ([json.dumps(FLASHED_HISTORY)] + list(lines) if end.get("finished") else [])
    return dict({"rc": 0, "stdout_lines": printed}, **result)


def run(**steps):
    return dict({"host": "h", "package": "p.tar.gz", "started": "2026-12-18 02:59:00.000000", "batch": ["h"],
                 "error": "", "forced": False, "log_lines": 2, "flash_wait": 7200}, **steps)


class HostRecordTest(unittest.TestCase):
    def record(self, **steps):
        return fleet_record.host_record(run(**steps), ACTIONS, UNSAFE)

    def test_steps_that_did_not_run_found_nothing(self):
        cases = [
            # the steps' results, what the record says
            ("not reached", {"begin": {"unreachable": True, "msg": "ssh: connect"}},
             {"reached": False, "in_progress": False}),
            ("begin failed", {"begin": {"failed": True, "rc": 2, "stdout": ""}, "error": " begin: bad "},
             {"reached": False, "in_progress": False, "error": "begin: bad"}),
            ("flash in progress", {"begin": begin(True), "prepared": {"skipped": True}},
             {"reached": True, "in_progress": True}),
            ("package did not unpack", {"begin": begin(), "prepared": {"failed": True, "rc": 1, "stdout_lines": []}},
             {"reached": True, "in_progress": False}),
            ("garbled output", {"begin": begin(), "prepared": {"rc": 0, "stdout_lines": ["not json"]}},
             {"reached": True, "in_progress": False}),
        ]
        for name, steps, expected in cases:
            with self.subTest(name):
                record, document = self.record(**steps)
                nothing = {"package_check": None, "history": None, "discovery": None, "document_ok": False,
                           "upgrade_due": False, "flash": None, "error": ""}
                self.assertEqual({key: record[key] for key in list(nothing) + ["reached", "in_progress"]},
                                 dict(nothing, **expected))
                self.assertIsNone(document)

    def test_discovery_and_its_check(self):
        record, document = self.record(begin=begin(), prepared=prepared(
            check={"status": 0, "message": base64.b64encode(b"trusted, signed by 01").decode()}))
        self.assertEqual(record["package_check"], {"checked": True, "status": 0, "message": "trusted, signed by 01"})
        # The last log_lines lines of the discovery.
        self.assertEqual(record["discovery"], {"status": 3, "log": ["two", "three"]})
        self.assertEqual((record["history"], record["document_ok"], record["upgrade_due"]), (HISTORY, True, True))
        self.assertEqual(document, DOCUMENT)
        # A failed discovery: its log, no document, no upgrade due.
        record, document = self.record(begin=begin(), prepared=prepared(status=7))
        self.assertEqual((record["discovery"]["status"], record["document_ok"], document), (7, False, None))
        self.assertEqual(record["package_check"], {"checked": False, "status": None, "message": ""})

    def test_untrusted_copy(self):
        for status, message in [(6, "bfa_boot_fw does not match"),
                                (8, "the copy on the host %s: x is writable" % UNSAFE["summary"])]:
            with self.subTest(status):
                said = base64.b64encode(message.rsplit(": ", 1)[-1].encode()).decode()
                record, document = self.record(begin=begin(), prepared=prepared(
                    status=None, check={"status": status, "message": said}))
                self.assertEqual(record["package_check"], {"checked": True, "status": status, "message": message})
                self.assertEqual((record["discovery"], record["history"], document), (None, None, None))
                self.assertEqual(fleet_record.failure(dict(record, reached=True), "update"), "package not trusted")

    def test_flash_learnt(self):
        record, _ = self.record(begin=begin(), prepared=prepared(),
                                flash=waited({"finished": True, "status": 7}, lines=("a", "b", "c")))
        self.assertEqual(record["flash"], {"status": 7, "log": ["b", "c"]})
        # The history as the host had it after the flash.
        self.assertEqual(record["history"], FLASHED_HISTORY)

    def test_flash_whose_end_is_unknown(self):
        cases = [
            ("host lost", {"unreachable": True, "msg": "Failed to connect"},
             "the host was not reached again to learn its end"),
            ("still running", waited({"finished": False}), "still running when the wait of 7200 s ended"),
            ("ended without its status", waited({"finished": False, "reason": "its process ended without its exit "
                                                                               "status (killed, or the host restarted)"}),
             "its process ended without its exit status (killed, or the host restarted)"),
            ("wait failed", {"rc": 2, "stdout_lines": [], "stderr": "fchba_host.sh: bad seconds: x",
                             "msg": "non-zero return code"},
             "its end could not be learnt: fchba_host.sh: bad seconds: x"),
        ]
        for name, result, reason in cases:
            with self.subTest(name):
                record, _ = self.record(begin=begin(), prepared=prepared(), flash=result)
                self.assertEqual(record["flash"], {"status": None, "unknown": True, "started": ACTIONS["read"],
                                                   "reason": reason, "log": []})
                # The discovery's history: nothing newer was read.
                self.assertEqual(record["history"], HISTORY)

    def test_no_flash_when_its_step_was_skipped(self):
        record, _ = self.record(begin=begin(), prepared=prepared(), flash={"skipped": True})
        self.assertIsNone(record["flash"])

    def test_failure_says_what_failed(self):
        cases = [
            ({"reached": False}, "discover", "not reached"),
            ({"reached": True, "in_progress": True}, "update", "a flash is in progress"),
            ({"reached": True, "package_check": {"status": None}}, "update", "update failed"),
            ({"reached": True, "package_check": {"status": 0}}, "discover", "discovery failed"),
        ]
        for record, kind, said in cases:
            self.assertEqual(fleet_record.failure(record, kind), said, record)


if __name__ == "__main__":
    unittest.main()
