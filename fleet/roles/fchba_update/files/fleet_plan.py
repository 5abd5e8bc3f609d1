#!/usr/bin/python3
"""Writes what a run leaves on the controller: the plan of a check-mode
update, or the report of any other run (fleet_report.py).

    fleet_plan.py REPORT_DIR   prints {"changed": ...}: whether the files'
                               content changed

A check-mode update (run.json: "plan": true) flashed nothing: its hosts'
records hold the discovery only. plan.txt and plan.csv list, batch by batch
as the rollout went, the hosts that would be flashed and the firmware items
that would change; the batches stop where the rollout would stop, since a
host whose discovery fails fails the same way in the real rollout.
"""

import csv
import json
import os
import sys

from fleet_outcomes import collect
from fleet_report import write_atomically, write_report

REPORT_FILES = ("report.csv", "report.html")
PLAN_FILES = ("plan.csv", "plan.txt")
PLAN_COLUMNS = (
    "batch", "host", "plan", "device_id", "product_id", "item_type",
    "package_version", "active_version", "action",
)
WOULD_FLASH = "would be flashed"


def changing_items(outcome, forced):
    """The items a flash would write: every item when forced, else those
    whose action is "upgrade" (what makes the component flash)."""
    return [(device, item) for device in outcome["devices"] for item in device["items"]
            if forced or item["action"] == "upgrade"]


def plan_entries(run, outcomes):
    """Each host's plan in rollout order: the batches as they went, then the
    hosts the rollout would not reach. Each entry: batch number (None), host,
    plan and the items that would change."""
    forced = run.get("force") is True
    entries = []
    for outcome in outcomes:
        plan = outcome["outcome"]
        items = []
        if plan == "not needed" and outcome["devices"]:
            items = changing_items(outcome, forced)
            if forced or items:
                plan = WOULD_FLASH
        entries.append({"batch": outcome["batch_number"], "host": outcome["host"], "plan": plan,
                        "items": items if plan == WOULD_FLASH else []})
    last = max([entry["batch"] for entry in entries if entry["batch"]] or [0]) + 1
    return sorted(entries, key=lambda entry: entry["batch"] or last)


def plan_rows(entries):
    rows = []
    for entry in entries:
        head = ["" if entry["batch"] is None else str(entry["batch"]), entry["host"], entry["plan"]]
        if not entry["items"]:
            rows.append(head + [""] * 6)
        for device, item in entry["items"]:
            rows.append(head + [device["device_id"], device["product_id"], item["type"], item["version"],
                                item["active_version"], item["action"]])
    return rows


def plan_text(run, entries):
    forced = " (forced: /s /f on every host whose discovery succeeds)" if run.get("force") is True else ""
    lines = ["Rolling update plan, made in check mode: nothing was flashed%s." % forced,
             "Started %s." % run.get("started", "")]
    flashed = [entry["host"] for entry in entries if entry["plan"] == WOULD_FLASH]
    lines.append("Would be flashed: %s." % (", ".join(flashed) if flashed else "no host"))
    batch = None
    for entry in entries:
        if entry["batch"] != batch:
            batch = entry["batch"]
            lines.append("")
            lines.append("Batch %d" % batch if batch is not None else
                         "Not attempted: the rollout would stop before these hosts")
        lines.append("  %s: %s" % (entry["host"], entry["plan"]))
        for device, item in entry["items"]:
            lines.append("    %s %s, %s: %s -> %s (%s)" % (
                device["device_id"], device["product_id"], item["type"], item["active_version"],
                item["version"], item["action"]))
    return "\n".join(lines) + "\n"


def write_plan(report_dir):
    run, _, outcomes = collect(report_dir)
    entries = plan_entries(run, outcomes)

    def write_csv(path):
        with open(path, "w", newline="", encoding="utf-8") as handle:
            writer = csv.writer(handle)
            writer.writerow(PLAN_COLUMNS)
            writer.writerows(plan_rows(entries))

    def write_text(path):
        with open(path, "w", encoding="utf-8") as handle:
            handle.write(plan_text(run, entries))

    write_atomically(os.path.join(report_dir, "plan.csv"), write_csv)
    write_atomically(os.path.join(report_dir, "plan.txt"), write_text)


def _contents(report_dir):
    contents = {}
    for name in REPORT_FILES + PLAN_FILES:
        try:
            with open(os.path.join(report_dir, name), "rb") as handle:
                contents[name] = handle.read()
        except FileNotFoundError:
            contents[name] = None
    return contents


def write(report_dir):
    """Writes the plan or the report and removes the other kind's files, an
    earlier run's; returns whether any of them changed."""
    before = _contents(report_dir)
    try:
        with open(os.path.join(report_dir, "run.json"), encoding="utf-8") as handle:
            run = json.load(handle)
    except (OSError, ValueError):
        run = {}
    is_plan = isinstance(run, dict) and run.get("plan") is True
    if is_plan:
        write_plan(report_dir)
    else:
        write_report(report_dir)
    for name in REPORT_FILES if is_plan else PLAN_FILES:
        try:
            os.remove(os.path.join(report_dir, name))
        except FileNotFoundError:
            pass
    return _contents(report_dir) != before


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: fleet_plan.py REPORT_DIR\n")
        return 2
    print(json.dumps({"changed": write(argv[1])}))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
