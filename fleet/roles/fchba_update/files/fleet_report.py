#!/usr/bin/python3
"""Fleet report of a discovery or update run, made on the controller.

    fleet_report.py start REPORT_DIR   a new run; its description (JSON) on standard input
    fleet_report.py report REPORT_DIR  a new generation of the report with a batch's hosts on
                                       standard input: {"batch": [hosts], "hosts": [what the
                                       role's steps returned on each, fleet_record.py], or
                                       "records": [{"record": {...}, "document": base64 or
                                       null}, ...], "final": last batch?,
                                       "max_fail_percentage": limit or null}; empty: a new
                                       generation of what is there. A record without
                                       "failed" is classified here. Prints {"changed": ...,
                                       "failed": {host: what failed}}: whether any file
                                       changed, and the batch's failed hosts
    fleet_report.py actions            the discovery documents of a batch's hosts on standard
                                       input, {host: base64 or null}; prints {"read": the
                                       time, "hosts": {host: {"readable": ..., "upgrade_due":
                                       ...}}} (the batch's flashes start right after)

fleet_record.py makes a host's record from its steps' results, fleet_store.py
keeps the report directory, fleet_outcomes.py turns records into host
outcomes, fleet_page.py renders report.html, fleet_csv.py report.csv,
fleet_plan.py a check-mode update's plan. On any failure the
previous report stays whole and the exit status is 1 with the reason.
"""

import base64
import gc
import binascii
import datetime
import json
import os
import sys

from fleet_csv import render_csv
from fleet_outcomes import document_actions, parse_document
from fleet_page import render_html
from fleet_plan import render_plan_csv, render_plan_text
from fleet_record import failure, host_record
from fleet_status import record_failed
from fleet_store import generate, load_json, put_record, start

def render_page(run, kind, hosts):
    return render_html(run, kind, hosts).encode("utf-8", "backslashreplace")


RENDERERS = {"report.csv": render_csv, "report.html": render_page}
PLAN_RENDERERS = {"plan.csv": render_plan_csv, "plan.txt": render_plan_text}


def renderers(run):
    """A check-mode update flashed nothing: its files are a plan."""
    return PLAN_RENDERERS if run.get("plan") is True else RENDERERS


def now():
    return datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M:%S UTC")


def read_input():
    """Standard input as JSON; Ansible writes undecodable host bytes as lone
    surrogates, which JSON escapes carry."""
    data = sys.stdin.buffer.read()
    return json.loads(data.decode("utf-8", "surrogateescape")) if data.strip() else {}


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
    start(report_dir, description, renderers)


def _percentage(value):
    try:
        return float(value)
    except (TypeError, ValueError):
        return None


def batch_state(batch, records, final, max_fail_percentage):
    """The run's state after a batch, decided as Ansible decides whether to
    stop a play with serial batches: when every host of the batch failed,
    or when the failed ones are more than max_fail_percentage percent of
    it. Hosts of the batch without a record count as failed."""
    if final:
        return "finished"
    limit = _percentage(max_fail_percentage)
    if limit is None or not batch:
        return "running"
    recorded = {str(entry["record"].get("host")): entry["record"] for entry in records}
    failed = sum(1 for host in batch if host not in recorded or recorded[host].get("failed"))
    if failed and (failed == len(batch) or failed / len(batch) * 100 > limit):
        return "stopped"
    return "running"


def _host_records(given):
    """The records of the hosts given as what the role's steps returned."""
    hosts = given.get("hosts", [])
    if not isinstance(hosts, list) or not all(isinstance(run, dict) for run in hosts):
        raise ValueError("expected {\"hosts\": [{...}, ...]}")
    actions = given.get("actions") if isinstance(given.get("actions"), dict) else {}
    unsafe = given.get("unsafe") if isinstance(given.get("unsafe"), dict) else {}
    records = []
    for run in hosts:
        record, document = host_record(run, actions, unsafe)
        records.append({"record": record, "document": document})
    return records


def _batch_records(given):
    batch = given.get("batch", [])
    records = given.get("records", [])
    if not isinstance(batch, list) or not isinstance(records, list) or not all(
            isinstance(entry, dict) and isinstance(entry.get("record"), dict) for entry in records):
        raise ValueError("expected {\"batch\": [...], \"records\": [{\"record\": {...}, \"document\": ...}]}")
    records = records + _host_records(given)
    batch = [str(host) for host in batch]
    # The role leaves to fleet_status.py whether a host failed.
    for entry in records:
        if "failed" not in entry["record"]:
            entry["record"]["failed"] = record_failed(entry["record"])
    recorded = {str(entry["record"].get("host")) for entry in records}
    # A host the playbook lost before it had a record still shows.
    missing = [{"record": {"host": host, "reached": False, "batch": batch, "failed": True,
                           "error": "lost by the playbook before its outcome was recorded"}}
               for host in batch if host not in recorded]
    return batch, records + missing


def command_report(report_dir):
    given = read_input()
    if not isinstance(given, dict):
        raise ValueError("expected a JSON object")
    batch, records = _batch_records(given)
    for entry in records:
        put_record(report_dir, entry["record"], decode_document(entry.get("document")))
    state = batch_state(batch, records, bool(given.get("final")), given.get("max_fail_percentage")) \
        if "batch" in given else None
    # Without a batch nothing new happened: the same records give the same
    # files, so a rebuild changes nothing.
    changed = generate(report_dir, renderers, state, now() if "batch" in given else "")
    kind = (load_json(os.path.join(report_dir, "run.json")) or {}).get("kind")
    failed = {entry["record"].get("host"): failure(entry["record"], kind) for entry in records
              if entry["record"].get("failed")}
    print(json.dumps({"changed": changed, "failed": failed}))


def command_actions():
    documents = read_input()
    if not isinstance(documents, dict):
        raise ValueError("the documents are not a JSON object")
    actions = {}
    for host, value in documents.items():
        data = decode_document(value) if isinstance(value, str) else None
        actions[host] = document_actions(parse_document(data) if data else None)
    print(json.dumps({"read": now(), "hosts": actions}))


USAGE = "usage: fleet_report.py start|report REPORT_DIR | actions\n"


def main(argv):
    # One short generation builds a summary per host and keeps them all to
    # the end: the cycle collector would only walk them again and again.
    gc.disable()
    try:
        if len(argv) == 3 and argv[1] == "start":
            command_start(argv[2])
        elif len(argv) == 3 and argv[1] == "report":
            command_report(argv[2])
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
