"""The report directory of one run, and how a generation of the report is
published.

    run.json                 the run: kind, hosts in play order, start,
                             settings, and its state (running, finished,
                             stopped) as of the last generation
    report.csv, report.html  the report
    hosts/NAME.json          one host's record, NAME from fleet_text.file_name()
    hosts/NAME.discovery.xml the host's discovery document
    incoming/                records written since the last generation
    .outcomes                each host's summary (outcome, rendered rows),
                             so that a generation reads, parses and renders
                             only the records that came in since the last;
                             Python's marshal format, read only when this
                             user alone can have written it
    .lock                    generations hold it exclusively, record writers
                             shared
    plan.csv, plan.txt       in place of the report files for a check-mode
                             update (run.json: "plan": true)

A generation renders every file in memory, writes each beside its place,
then renames them all: the incoming records into hosts/, then run.json,
report.csv, report.html (or the plan's files, and the other kind's files of
an earlier run go). A failure before the renames leaves the previous
generation whole.
"""

import contextlib
import fcntl
import json
import marshal
import os
import shutil
import stat

from fleet_csv import fragment as csv_fragment
from fleet_outcomes import host_outcome, number_batches, read_document, read_file
from fleet_page import fragments
from fleet_plan import fragment as plan_fragment
from fleet_text import NAME_LIMIT, file_name, host_name

RECORDS = "hosts"
INCOMING = "incoming"
OUTCOMES_CACHE = ".outcomes"
CACHE_VERSION = 6
DOCUMENT_SUFFIX = ".discovery.xml"
# Every file a generation may publish besides run.json: a plan's or a
# report's, never both.
GENERATED = frozenset(("report.csv", "report.html", "plan.csv", "plan.txt"))


@contextlib.contextmanager
def locked(report_dir, exclusive):
    os.makedirs(report_dir, mode=0o700, exist_ok=True)
    descriptor = os.open(os.path.join(report_dir, ".lock"), os.O_RDWR | os.O_CREAT, 0o600)
    try:
        fcntl.flock(descriptor, fcntl.LOCK_EX if exclusive else fcntl.LOCK_SH)
        yield
    finally:
        os.close(descriptor)


def write_file(path, data, mode=0o600, durable=True):
    """Writes `data` beside `path` (flushed to disk) and returns the
    temporary name; rename it to publish. Records hold the hosts' log lines:
    only the owner reads them; the report pages follow the umask."""
    temporary = path + ".tmp"
    with contextlib.suppress(FileNotFoundError):
        os.unlink(temporary)
    with open(os.open(temporary, os.O_WRONLY | os.O_CREAT | os.O_EXCL, mode), "wb") as handle:
        handle.write(data)
        if durable:
            handle.flush()
            os.fsync(handle.fileno())
    return temporary


def holds(path, data):
    """Whether the file at `path` holds exactly `data`: the size first, then
    piece by piece, so that a large page is never read whole beside its
    successor."""
    try:
        descriptor = os.open(path, os.O_RDONLY)
    except OSError:
        return False
    with open(descriptor, "rb") as handle:
        if os.fstat(handle.fileno()).st_size != len(data):
            return False
        view = memoryview(data)
        offset = 0
        while offset < len(data):
            piece = handle.read(1 << 20)
            if not piece or view[offset:offset + len(piece)] != piece:
                return False
            offset += len(piece)
        return handle.read(1) == b""


def replace_file(path, data):
    os.replace(write_file(path, data), path)


def _json_bytes(value, indent=2):
    # ensure_ascii keeps lone surrogates (undecodable host bytes) storable.
    return (json.dumps(value, indent=indent) + "\n").encode("ascii")


def load_cache(path):
    """The kept summaries, or None. marshal is fast on large data but not
    safe against a crafted file, so the cache is read only when it is a
    regular file of this user that no one else may write."""
    try:
        descriptor = os.open(path, os.O_RDONLY | os.O_NOFOLLOW)
    except OSError:
        return None
    # A large buffer: marshal reads piece by piece.
    with open(descriptor, "rb", buffering=1 << 20) as handle:
        status = os.fstat(handle.fileno())
        if not stat.S_ISREG(status.st_mode) or status.st_uid != os.geteuid() or status.st_mode & 0o022:
            return None
        try:
            return marshal.load(handle)
        except (EOFError, ValueError, TypeError):
            return None


def load_json(path):
    data = read_file(path)
    try:
        return None if data is None else json.loads(data.decode("utf-8", "surrogateescape"))
    except ValueError:
        return None


def _record_name(host):
    name = file_name(host)
    if len(name) > NAME_LIMIT:
        raise ValueError("host name too long for a record file (%d characters encoded)" % len(name))
    return name


def start(report_dir, description, renderers):
    """`renderers(run)` gives the files of a generation: a map of file
    names to functions of (run, kind, host summaries) returning bytes.
    A new run: whatever an earlier run left goes, the description is kept,
    and a first generation lists every host as not attempted."""
    with locked(report_dir, exclusive=True):
        for entry in (RECORDS, INCOMING):
            shutil.rmtree(os.path.join(report_dir, entry), ignore_errors=True)
        for entry in (OUTCOMES_CACHE, "run.json"):
            with contextlib.suppress(FileNotFoundError):
                os.unlink(os.path.join(report_dir, entry))
        for entry in (RECORDS, INCOMING):
            os.mkdir(os.path.join(report_dir, entry), 0o700)
        run = dict(description, state="running")
        replace_file(os.path.join(report_dir, "run.json"), _json_bytes(run))
        return _generate(report_dir, run, renderers)


def put_record(report_dir, record, document):
    """One host's record and discovery document (bytes or None) into
    incoming/, each written whole before it is renamed into place."""
    host = str(record.get("host", ""))
    name = _record_name(host)
    incoming = os.path.join(report_dir, INCOMING)
    with locked(report_dir, exclusive=False):
        os.makedirs(incoming, mode=0o700, exist_ok=True)
        document_path = os.path.join(incoming, name + DOCUMENT_SUFFIX)
        if document is None:
            with contextlib.suppress(FileNotFoundError):
                os.unlink(document_path)
        else:
            replace_file(document_path, document)
        replace_file(os.path.join(incoming, name + ".json"), _json_bytes(record))


def _recorded(directory):
    """{record name: whether a discovery document lies beside it}."""
    try:
        entries = set(os.listdir(directory))
    except FileNotFoundError:
        return {}
    return {entry[:-5]: entry[:-5] + DOCUMENT_SUFFIX in entries
            for entry in entries if entry.endswith(".json") and not entry.endswith(DOCUMENT_SUFFIX)}


def summary(kind, plan, outcome, recorded):
    """What the report (or the plan) keeps of one host's outcome."""
    if plan:
        kept = {"outcome": outcome["outcome"], "plan": plan_fragment(outcome)}
    else:
        kept = fragments(kind, outcome)
        kept["csv"] = csv_fragment(outcome)
    kept.update(batch=outcome["batch"], started=outcome["started"], recorded=recorded)
    return kept


def _cached_names(cache, hosts):
    """The record names of the run's described hosts, in play order, as the
    cache keeps them (the description does not change within a run)."""
    names = cache.get("names") if hosts and isinstance(cache, dict) else None
    if not isinstance(names, dict) or not all(isinstance(value, str) for value in names.values()):
        return None
    return dict(names)


def _cached_hosts(cache, kind, run):
    """The cache's summaries when it belongs to this run, else none."""
    if not isinstance(cache, dict) or cache.get("version") != CACHE_VERSION or cache.get("kind") != kind \
            or cache.get("plan") != (run.get("plan") is True) \
            or cache.get("started") != run.get("started") or not isinstance(cache.get("hosts"), dict):
        return {}
    return cache["hosts"]


def collect(report_dir, cache=None):
    """The run description, every host's summary in play order, the number
    of batches, and the cache to keep.

    Only the generator moves records into hosts/, and it keeps the cache in
    step with them, so a summary comes from the cache unless the host has a
    record in incoming/ or a record the cache does not know of."""
    run = load_json(os.path.join(report_dir, "run.json"))
    if not isinstance(run, dict):
        run = {}
    kind = "update" if run.get("kind") == "update" else "discover"
    plan = run.get("plan") is True
    published = _recorded(os.path.join(report_dir, RECORDS))
    incoming = _recorded(os.path.join(report_dir, INCOMING))
    old = _cached_hosts(cache, kind, run)
    names = _cached_names(cache, old)
    if names is None:
        names = {}
        hosts = run.get("hosts") if isinstance(run.get("hosts"), list) else []
        for host in hosts:
            with contextlib.suppress(ValueError):
                names.setdefault(_record_name(str(host)), str(host))
    described = dict(names)
    # Hosts with a record but missing from the description still appear.
    for name in sorted(set(published) | set(incoming)):
        if name not in names:
            host = host_name(name)
            if host is not None:
                names[name] = host
    kept = {}
    for name, host in names.items():
        cached = old.get(name)
        if name in incoming:
            result = summary(kind, plan, _outcome(report_dir, kind, INCOMING, name, host, incoming[name]), True)
        elif isinstance(cached, dict) and cached.get("recorded") == (name in published):
            result = cached
        elif name in published:
            result = summary(kind, plan, _outcome(report_dir, kind, RECORDS, name, host, published[name]), True)
        else:
            result = summary(kind, plan, host_outcome(kind, host, None, None), False)
        kept[name] = result
    summaries = list(kept.values())
    batches = number_batches(summaries)
    new_cache = {"version": CACHE_VERSION, "kind": kind, "plan": plan, "started": run.get("started"),
                 "names": described, "hosts": kept}
    return run, kind, summaries, batches, new_cache


def _outcome(report_dir, kind, source, name, host, has_document):
    record = load_json(os.path.join(report_dir, source, name + ".json"))
    devices = None
    if isinstance(record, dict) and has_document:
        devices = read_document(os.path.join(report_dir, source, name + DOCUMENT_SUFFIX))
    if record is not None and not isinstance(record, dict):
        record = {"reached": True, "error": "the record is not a JSON object"}
    if record is None:
        record = {"reached": True, "error": "the record cannot be read"}
    return host_outcome(kind, host, record, devices)


def generate(report_dir, renderers, state=None, now=""):
    with locked(report_dir, exclusive=True):
        run = load_json(os.path.join(report_dir, "run.json"))
        run = run if isinstance(run, dict) else {}
        return _generate(report_dir, run, renderers, state, now)


def _generate(report_dir, run, renderers, state=None, now=""):
    """Renders and publishes one generation; see the module's description.
    Returns whether any published file's content changed."""
    cache = load_cache(os.path.join(report_dir, OUTCOMES_CACHE))
    _, kind, summaries, batches, new_cache = collect(report_dir, cache)
    run = dict(run)
    if state is not None:
        run["state"] = state
    run["updated"] = now or run.get("updated") or run.get("started", "")
    run["batches_done"] = batches
    if run.get("state") != "running":
        run.setdefault("finished", run["updated"])
    files = {name: render(run, kind, summaries) for name, render in renderers(run).items()}
    # Without indentation: the C encoder, for a run of many hosts.
    files["run.json"] = _json_bytes(run, indent=None)
    changed = not all(holds(os.path.join(report_dir, name), data) for name, data in files.items())
    pending = []
    try:
        # run.json first, so that a reader of the report finds its run.
        for name in ["run.json"] + sorted(set(files) - {"run.json"}):
            path = os.path.join(report_dir, name)
            pending.append((write_file(path, files[name], 0o600 if name == "run.json" else 0o666), path))
        # The cache is rebuilt from the records when it is lost or torn.
        cache_path = os.path.join(report_dir, OUTCOMES_CACHE)
        cache_file = write_file(cache_path, marshal.dumps(new_cache), durable=False)
    except BaseException:
        for temporary, _ in pending:
            with contextlib.suppress(OSError):
                os.unlink(temporary)
        raise
    # The cache first: a record it describes but that is still in incoming/
    # is read again next time.
    os.replace(cache_file, cache_path)
    _publish_incoming(report_dir)
    for temporary, path in pending:
        os.replace(temporary, path)
    for name in GENERATED - set(files):
        with contextlib.suppress(FileNotFoundError):
            os.unlink(os.path.join(report_dir, name))
            changed = True
    return changed


def _publish_incoming(report_dir):
    incoming = os.path.join(report_dir, INCOMING)
    records = os.path.join(report_dir, RECORDS)
    os.makedirs(records, mode=0o700, exist_ok=True)
    for name, has_document in _recorded(incoming).items():
        target = os.path.join(records, name + DOCUMENT_SUFFIX)
        if has_document:
            os.replace(os.path.join(incoming, name + DOCUMENT_SUFFIX), target)
        else:
            with contextlib.suppress(FileNotFoundError):
                os.unlink(target)
        os.replace(os.path.join(incoming, name + ".json"), os.path.join(records, name + ".json"))
