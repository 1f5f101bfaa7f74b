"""Values that come from outside the sweep -- file names, labels, numbers
read from files -- made safe for the places they go: a number is taken only
when it is written as a plain decimal number, a text shown in a message is
one short line, and every file the sweep writes for others is replaced in one
step, never left half written."""
import os
import re
import sys

# A decimal number as the programs and QAPLIB write them; no hexadecimal,
# no underscores, no 'inf' or 'nan', nothing an expression could hide in.
NUMBER = re.compile(r'[+-]?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?\Z')


def number(text):
    """The finite float that text spells, or None."""
    if isinstance(text, bytes):
        text = text.decode('ascii', 'replace')
    if not isinstance(text, str) or not NUMBER.match(text.strip()):
        return None
    value = float(text)
    return value if abs(value) != float('inf') else None


def shown(text, limit=60):
    """text quoted for a one-line message: control bytes (and bytes that are
    not UTF-8) escaped, at most limit characters."""
    if isinstance(text, bytes):
        text = text.decode('utf-8', 'surrogateescape')
    out = []
    for c in str(text):
        o = ord(c)
        if c == '\n':
            out.append('\\n')
        elif c == '\t':
            out.append('\\t')
        elif o < 32 or o == 127:
            out.append('\\x%02x' % o)
        elif 0xdc80 <= o <= 0xdcff:            # a byte that is not UTF-8
            out.append('\\x%02x' % (o - 0xdc00))
        else:
            out.append(c)
    s = ''.join(out)
    return "'%s'" % (s if len(s) <= limit else s[:limit] + '...')


def one_line(text, limit=300):
    """A table cell: control characters escaped, at most limit characters."""
    return shown(text, limit)[1:-1]


def has_control(text):
    return any(ord(c) < 32 or ord(c) == 127 for c in text)


def warn(message):
    sys.stderr.write('qapsweep: %s\n' % message)


def write_atomic(path, data):
    """Writes data (str or bytes) to path through a temporary file beside it
    and a rename, so a reader finds the old file or the whole new one.
    Raises OSError (and leaves no temporary file) when it cannot."""
    tmp = path + '.tmp'
    if isinstance(data, str):
        data = data.encode('utf-8', 'surrogateescape')
    try:
        with open(tmp, 'wb') as f:
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
        os.replace(tmp, path)
    except OSError:
        try:
            os.remove(tmp)
        except OSError:
            pass
        raise
