"""Unit tests of the role's exit statuses and failure rule (fleet_status.py)."""

import json
import os
import re
import subprocess
import sys
import unittest

FILES = os.path.join(os.path.dirname(__file__), "..", "roles", "fchba_update", "files")
sys.path.insert(0, FILES)
import fleet_status  # noqa: E402

EXIT_STATUS_H = os.path.join(os.path.dirname(__file__), "..", "..", "src", "model", "exit_status.h")


def record(**fields):
    """A record of a reached host whose discovery gave a readable document."""
    return dict({"host": "h", "reached": True, "error": "", "in_progress": False, "document_ok": True,
                 "flash": ""}, **fields)


class StatusesTest(unittest.TestCase):
    def test_names_match_the_component(self):
        with open(EXIT_STATUS_H, encoding="utf-8") as header:
            declared = dict(re.findall(r"constexpr int (kStatus\w+) = (\d+);", header.read()))
        self.assertEqual({name: int(value) for name, value in declared.items()}, {
            "kStatusFlashed": fleet_status.STATUS_FLASHED,
            "kStatusNothingFlashed": fleet_status.STATUS_NOTHING_FLASHED,
            "kStatusFailed": fleet_status.STATUS_FAILED,
        })

    def test_script_prints_what_the_tasks_test(self):
        printed = subprocess.run([sys.executable, os.path.join(FILES, "fleet_status.py")], check=True,
                                 capture_output=True, text=True).stdout
        self.assertEqual(json.loads(printed), {"discovery_done": [3], "flash_unchanged": [3, 7]})

    def test_record_failed(self):
        cases = [
            # record, failed
            # No flash: the role writes an empty text.
            (record(), False),
            (record(flash=None), False),
            (record(flash={"status": 1, "log": []}), False),
            (record(flash={"status": 3, "log": []}), False),
            (record(flash={"status": 7, "log": []}), True),
            # A vendor tool's own result, whatever its number.
            (record(flash={"status": 0, "log": []}), True),
            (record(flash={"status": 11, "log": []}), True),
            # A flash whose end is unknown.
            (record(flash={"status": None, "unknown": True, "log": []}), True),
            (record(reached=False, document_ok=False), True),
            (record(in_progress=True, document_ok=False), True),
            (record(error="Copy the package: could not find src"), True),
            # A failed discovery or a package the host refused: no readable document.
            (record(document_ok=False), True),
        ]
        for given, failed in cases:
            self.assertIs(fleet_status.record_failed(given), failed, given)


if __name__ == "__main__":
    unittest.main()
