#!/usr/bin/python3
"""Fleet report of a discovery or update run, made on the controller.

    fleet_report.py report REPORT_DIR   write REPORT_DIR/report.csv and report.html
    fleet_report.py actions DOCUMENT    print {"readable": ..., "upgrade_due": ...}

fleet_outcomes.py reads the report directory (its layout is described
there), fleet_page.py renders the page.
"""

import csv
import json
import os
import sys

from fleet_outcomes import collect, document_actions
from fleet_page import render_html

CSV_COLUMNS = (
    "host", "device_id", "product_id", "item_type", "package_version",
    "active_version", "action", "outcome", "exit_status", "meaning",
)


def csv_rows(outcomes):
    """One row per firmware item; a host without items has one row."""
    rows = []
    for outcome in outcomes:
        status = "" if outcome["status"] is None else str(outcome["status"])
        tail = [outcome["outcome"], status, outcome["meaning"]]
        items = [(device, item) for device in outcome["devices"] for item in device["items"]]
        if not items:
            rows.append([outcome["host"], "", "", "", "", "", ""] + tail)
        for device, item in items:
            rows.append([
                outcome["host"], device["device_id"], device["product_id"], item["type"],
                item["version"], item["active_version"], item["action"],
            ] + tail)
    return rows


def write_csv(path, outcomes):
    with open(path, "w", newline="", encoding="utf-8") as handle:
        writer = csv.writer(handle)
        writer.writerow(CSV_COLUMNS)
        writer.writerows(csv_rows(outcomes))


def write_atomically(path, writer):
    """Readers never see half a report: write beside it, then rename."""
    temporary = path + ".tmp"
    writer(temporary)
    os.replace(temporary, path)


def write_report(report_dir):
    run, kind, outcomes = collect(report_dir)
    write_atomically(os.path.join(report_dir, "report.csv"), lambda path: write_csv(path, outcomes))
    page = render_html(run, kind, outcomes)

    def write_page(path):
        with open(path, "w", encoding="utf-8") as handle:
            handle.write(page)

    write_atomically(os.path.join(report_dir, "report.html"), write_page)


def main(argv):
    if len(argv) == 3 and argv[1] == "report":
        write_report(argv[2])
        return 0
    if len(argv) == 3 and argv[1] == "actions":
        print(json.dumps(document_actions(argv[2])))
        return 0
    sys.stderr.write("usage: fleet_report.py report REPORT_DIR | actions DOCUMENT\n")
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
