#!/usr/bin/python3
"""Benchmark of the fleet report generator (fleet/roles/fchba_update/files).

1. Generator time for N synthetic hosts (1,000, 10,000, 100,000): a report
   directory holding N host records and discovery documents, first
   generated cold (no outcomes kept: the cost of rebuilding a lost report,
   shown for reference), then the generation the role runs after each
   batch: `fleet_report.py report` with a batch of five new records on
   standard input. Targets, on the latter: at most 1.5 s at 10,000 hosts,
   and at most 11 times that at 100,000.
2. A simulated rollout of 10,000 hosts in batches of 5 (a canary, then
   2,000 batches): `fleet_report.py start`, then one `fleet_report.py
   report` per batch with the batch's five records on standard input, as
   the role runs it. Prints the total and the mean per batch; the target is
   a total under 5% of the rollout's own Ansible time, given as
   seconds per batch of 5 hosts in BENCH_ANSIBLE_BATCH_SECONDS (measured
   on the simulated fleet; bench/README.md says how, and has the figures).

    python3 bench/fleet_report.py [SIZES...]     e.g. 1000 10000 100000
    BENCH_ROLLOUT_HOSTS (10000) sets the rollout's hosts, 0 skips it.

The first measure gives the best of BENCH_ROUNDS (3) generations after a
batch; the rollout runs once.
Every figure is given as wall time and as the generator's CPU time (user
and system), which a machine shared with other work inflates less; the
targets are checked on wall time. Exit status 1 when a target is missed.
"""

import base64
import json
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
FILES = os.path.join(ROOT, "fleet", "roles", "fchba_update", "files")
sys.path.insert(0, FILES)
import fleet_text  # noqa: E402

SCRIPT = os.path.join(FILES, "fleet_report.py")
SEPARATOR = "-" * 51


def document(index):
    """A discovery document of one or two adapters, like the component's."""
    devices = [("1657.0013.1657.0022", "Brocade 8Gb FC HBA, 2 ports", "3.2.3.0",
                "3.0.3.0" if index % 4 else "3.2.3.0", "upgrade" if index % 4 else "rewrite")]
    if index % 3 == 0:
        devices.append(("1657.0017.1657.0014", "Brocade 16Gb FC HBA, 2 ports", "3.2.3.0", "3.4.0.0", "downgrade"))
    lines = ['<?xml version="1.0"?>', '<vantor_rom_discovery version="2.0.0.0">',
             '  <type value="Fibre Channel HBA"/>', '  <devices>']
    for device_id, product, version, active, action in devices:
        lines += ['    <device>', '      <device_id value="%s"/>' % device_id,
                  '      <product_id value="%s"/>' % product, '      <busnumber value=""/>',
                  '      <funcnumber value=""/>', '      <fw_item>', '        <type value="Boot BIOS ROM"/>',
                  '        <firmware_id value=""/>', '        <version value="%s"/>' % version,
                  '        <active_version value="%s"/>' % active, '        <action value="%s"/>' % action,
                  '        <duration value="120"/>', '        <message value=""/>', '        <shared value="no"/>',
                  '      </fw_item>', '    </device>']
    lines += ['  </devices>', '</vantor_rom_discovery>']
    return ("\n".join(lines) + "\n").encode()


def host(index):
    return "host%06d.example.com" % index


def record(index, batch):
    """Mostly flashed hosts, every 50th failed, every 20th with nothing due."""
    log = [SEPARATOR, "Verifying package...done.", "Loading references...done.", "Performing discovery...",
           "Performing flash of adapter %d..." % index, "bcu (ioctl): boot code update"]
    due = index % 4 != 0
    status = 7 if index % 50 == 1 else 1
    flash = {"status": str(status), "log": log + ["Flash complete [%d]" % status]} if due else None
    return {
        "host": host(index), "package": "fchba-update-brocade.tar.gz", "reached": True,
        "started": "2026-01-01 00:%02d:%02d.%06d" % (index // 60 % 60, index % 60, index),
        "batch": batch, "error": "", "discovery": {"status": "3", "log": log[:4]},
        "document_ok": True, "upgrade_due": due, "forced": False, "flash": flash,
    }


def batches(count, size=5):
    yield [0]
    for first in range(1, count, size):
        yield list(range(first, min(first + size, count)))


def description(count):
    return {"kind": "update", "started": "2026-01-01 00:00:00 UTC", "hosts": [host(i) for i in range(count)],
            "force": False, "rollout": {"batch_size": "5", "max_fail_percentage": "0"}}


def cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def run(arguments, given=b""):
    subprocess.run([sys.executable, SCRIPT] + arguments, input=given, check=True, stdout=subprocess.DEVNULL)


class Timer:
    """Wall and CPU seconds of the generator runs within."""

    def __enter__(self):
        self.wall, self.cpu = time.perf_counter(), cpu_seconds()
        return self

    def __exit__(self, *exc):
        self.wall, self.cpu = time.perf_counter() - self.wall, cpu_seconds() - self.cpu


def batch_input(numbers, final=False):
    """The role's standard input for one batch: its records and documents."""
    names = [host(i) for i in numbers]
    return json.dumps({"batch": names, "final": final, "max_fail_percentage": "0",
                       "records": [{"record": record(i, names), "document": base64.b64encode(document(i)).decode()}
                                   for i in numbers]}).encode()


def generations(work, count, rounds):
    """The cold generation of a report over N hosts on disk, then the best
    of `rounds` generations after a batch of five."""
    report = os.path.join(work, "full-%d" % count)
    run(["start", report], json.dumps(description(count)).encode())
    records = os.path.join(report, "hosts")
    for numbers in batches(count):
        names = [host(i) for i in numbers]
        for i in numbers:
            name = fleet_text.file_name(host(i))
            with open(os.path.join(records, name + ".json"), "w", encoding="ascii") as handle:
                json.dump(record(i, names), handle)
            with open(os.path.join(records, name + ".discovery.xml"), "wb") as handle:
                handle.write(document(i))
    os.unlink(os.path.join(report, ".outcomes"))
    # The set-up's own writes go to disk before anything is timed.
    os.sync()
    with Timer() as cold:
        run(["report", report])
    best = None
    for round_number in range(rounds):
        given = batch_input(range(1 + 5 * round_number, 6 + 5 * round_number))
        with Timer() as timer:
            run(["report", report], given)
        best = timer if best is None or timer.wall < best.wall else best
    shutil.rmtree(report)
    return cold, best


def rollout(work, count):
    """Total wall time of the report across a rollout, batch by batch."""
    report = os.path.join(work, "rollout")
    number = 0
    with Timer() as timer:
        run(["start", report], json.dumps(description(count)).encode())
        for number, numbers in enumerate(batches(count), 1):
            run(["report", report], batch_input(numbers, final=number == len(range(1, count, 5)) + 1))
    shutil.rmtree(report)
    return timer, number


def main(argv):
    sizes = [int(size) for size in argv[1:]] or [1000, 10000, 100000]
    rounds = int(os.environ.get("BENCH_ROUNDS", "3"))
    rollout_hosts = int(os.environ.get("BENCH_ROLLOUT_HOSTS", "10000"))
    ansible_batch = os.environ.get("BENCH_ANSIBLE_BATCH_SECONDS")
    missed = []
    work = tempfile.mkdtemp(prefix="fleet-report-bench.")
    try:
        times = {}
        for count in sizes:
            cold, timer = generations(work, count, rounds)
            times[count] = timer.wall
            print("generator, %6d hosts: %.2f s (CPU %.2f s) after a batch of 5; cold %.2f s (CPU %.2f s)"
                  % (count, timer.wall, timer.cpu, cold.wall, cold.cpu), flush=True)
        if 10000 in times and times[10000] > 1.5:
            missed.append("10,000 hosts take more than 1.5 s")
        if 10000 in times and 100000 in times:
            growth = times[100000] / times[10000]
            print("growth from 10,000 to 100,000 hosts: %.1fx" % growth)
            if growth > 11:
                missed.append("growth above 11x")
        if rollout_hosts:
            timer, count = rollout(work, rollout_hosts)
            total = timer.wall
            print("rollout of %d hosts in %d batches: report time %.0f s in all (CPU %.0f s), %.3f s per batch"
                  % (rollout_hosts, count, total, timer.cpu, total / count))
            if ansible_batch:
                share = total / (float(ansible_batch) * count)
                print("share of the rollout's Ansible time (%s s per batch): %.1f%%" % (ansible_batch, share * 100))
                if share >= 0.05:
                    missed.append("report time not under 5% of the rollout")
    finally:
        shutil.rmtree(work, ignore_errors=True)
    for reason in missed:
        print("target missed: " + reason)
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
