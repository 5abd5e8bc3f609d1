#!/usr/bin/python3
"""Fleet report of a discovery or update run, made on the controller.

    fleet_report.py start REPORT_DIR           a new run; its description (JSON) on standard input
    fleet_report.py record REPORT_DIR          one host's record; {"record": ..., "document": base64
                                               or null} on standard input
    fleet_report.py report REPORT_DIR [STATE]  a new generation of the report; STATE: running
                                               (the default), finished or stopped
    fleet_report.py actions                    print {"readable": ..., "upgrade_due": ...} of the
                                               discovery document given base64 on standard input

fleet_store.py keeps the report directory, fleet_outcomes.py turns records
into host outcomes, fleet_page.py renders report.html. On any failure the
previous report stays whole and the exit status is 1 with the reason.
"""

import base64
import binascii
import csv
import datetime
import io
import json
import sys

from fleet_outcomes import document_actions, parse_document
from fleet_page import render_html
from fleet_store import generate, put_record, start
from fleet_text import csv_cell

CSV_COLUMNS = (
    "host", "device_id", "product_id", "item_type", "package_version",
    "active_version", "action", "outcome", "exit_status", "meaning",
)
STATES = ("running", "finished", "stopped")


def csv_rows(outcomes):
    """One row per firmware item; a host without items has one row."""
    rows = []
    for outcome in outcomes:
        status = "" if outcome["status"] is None else str(outcome["status"])
        meaning = outcome["meaning"] + ("; " + outcome["earlier"] if outcome["earlier"] else "")
        tail = [outcome["outcome"], status, meaning]
        items = [(device, item) for device in outcome["devices"] for item in device["items"]]
        if not items:
            rows.append([outcome["host"], "", "", "", "", "", ""] + tail)
        for device, item in items:
            rows.append([
                outcome["host"], device["device_id"], device["product_id"], item["type"],
                item["version"], item["active_version"], item["action"],
            ] + tail)
    return rows


def render_csv(run, kind, outcomes):
    del run, kind
    text = io.StringIO(newline="")
    writer = csv.writer(text)
    writer.writerow(CSV_COLUMNS)
    writer.writerows([csv_cell(cell) for cell in row] for row in csv_rows(outcomes))
    return text.getvalue().encode("utf-8", "backslashreplace")


def render_page(run, kind, outcomes):
    return render_html(run, kind, outcomes).encode("utf-8", "backslashreplace")


RENDERERS = {"report.csv": render_csv, "report.html": render_page}


def now():
    return datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M:%S UTC")


def read_input():
    """Standard input as JSON; Ansible writes undecodable host bytes as lone
    surrogates, which JSON escapes carry."""
    return json.loads(sys.stdin.buffer.read().decode("utf-8", "surrogateescape"))


def decode_document(value):
    if not value:
        return None
    try:
        return base64.b64decode(value, validate=True)
    except (binascii.Error, ValueError):
        return None


def command_start(report_dir):
    description = read_input()
    if not isinstance(description, dict):
        raise ValueError("the run description is not a JSON object")
    start(report_dir, description, RENDERERS)


def command_record(report_dir):
    given = read_input()
    if not isinstance(given, dict) or not isinstance(given.get("record"), dict):
        raise ValueError("expected {\"record\": {...}, \"document\": ...}")
    put_record(report_dir, given["record"], decode_document(given.get("document")))


def command_report(report_dir, state):
    generate(report_dir, RENDERERS, state, now())


def command_actions():
    data = decode_document(sys.stdin.read().strip())
    print(json.dumps(document_actions(parse_document(data) if data else None)))


USAGE = "usage: fleet_report.py start|record|report REPORT_DIR | report REPORT_DIR STATE | actions\n"


def main(argv):
    try:
        if len(argv) == 3 and argv[1] == "start":
            command_start(argv[2])
        elif len(argv) == 3 and argv[1] == "record":
            command_record(argv[2])
        elif len(argv) in (3, 4) and argv[1] == "report" and (len(argv) == 3 or argv[3] in STATES):
            command_report(argv[2], argv[3] if len(argv) == 4 else "running")
        elif len(argv) == 2 and argv[1] == "actions":
            command_actions()
        else:
            sys.stderr.write(USAGE)
            return 2
    except Exception as error:  # pylint: disable=broad-except
        # Whatever went wrong, the operator gets one clear line, not a trace.
        sys.stderr.write("fleet report: %s: %s; the previous report stays as it was\n"
                         % (type(error).__name__, error))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
