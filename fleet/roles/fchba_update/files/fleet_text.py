"""Text that comes from hosts, made safe to show and to store.

Host data (documents, log lines, names, Ansible's messages) may hold any
bytes: invalid UTF-8 arrives as lone surrogates (Python's surrogateescape),
NUL and control characters as they are. Everything shown goes through
shown(); host names become file names only through file_name().
"""

import re

# Every character that is not text: C0 and C1 controls (tab excepted), DEL,
# and surrogates, which stand for undecodable bytes or are invalid alone.
_NOT_TEXT = re.compile("[\x00-\x08\x0a-\x1f\x7f-\x9f\ud800-\udfff]")

LOG_LINE_LIMIT = 500
CUT_MARK = " [... %d characters cut]"


def _escape(match):
    code = ord(match.group())
    if 0xDC80 <= code <= 0xDCFF:
        # An undecodable byte as surrogateescape carries it.
        return "\\x%02x" % (code - 0xDC00)
    if code > 0xFF:
        return "\ufffd"
    return "\\x%02x" % code


def shown(value):
    """Any value as printable text: control characters and undecodable
    bytes become \\x escapes, other lone surrogates U+FFFD."""
    if value is None:
        return ""
    if not isinstance(value, str):
        value = str(value)
    if value.isprintable():
        return value
    return _NOT_TEXT.sub(_escape, value)


def log_line(value, limit=LOG_LINE_LIMIT):
    """A log line shown, cut to `limit` characters with a mark saying so."""
    text = shown(value)
    if len(text) <= limit:
        return text
    return text[:limit] + CUT_MARK % (len(text) - limit)


def csv_cell(value):
    """A CSV cell that no spreadsheet takes for a formula: a leading
    apostrophe before =, +, -, @, tab or carriage return."""
    text = value if isinstance(value, str) else shown(value)
    quoted = text[:1] in ("=", "+", "-", "@", "\t", "\r")
    if _NOT_TEXT.search(text):
        text = shown(text)
    return "'" + text if quoted else text


_PLAIN = frozenset(b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-")
_DOT = ord(".")
# Encoded names stay well below the 255 bytes a file name may have, with
# room for ".discovery.xml" and a temporary suffix.
NAME_LIMIT = 200


def file_name(host):
    """One plain file name per host name: letters, digits, '_' and '-'
    stay, a '.' stays unless it comes first or after another '.', every
    other byte of its UTF-8 becomes %XX. So no '/', no '..', no hidden
    file, and no two names alike."""
    data = host.encode("utf-8", "surrogateescape")
    parts = []
    previous = None
    for byte in data:
        if byte in _PLAIN or (byte == _DOT and previous not in (None, _DOT)):
            parts.append(chr(byte))
        else:
            parts.append("%%%02X" % byte)
        previous = byte
    return "".join(parts)


def host_name(file_stem):
    """The host name of a file name that file_name() made, or None."""
    if file_name_pattern.fullmatch(file_stem) is None:
        return None
    data = bytearray()
    position = 0
    while position < len(file_stem):
        if file_stem[position] == "%":
            data.append(int(file_stem[position + 1:position + 3], 16))
            position += 3
        else:
            data.append(ord(file_stem[position]))
            position += 1
    name = bytes(data).decode("utf-8", "surrogateescape")
    return name if file_name(name) == file_stem else None


file_name_pattern = re.compile(r"(?:[A-Za-z0-9_.-]|%[0-9A-F]{2})+")
