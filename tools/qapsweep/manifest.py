"""The folder's own marker, .qapsweep: the list of every file and folder
the sweep writes there, so that --force removes those and nothing else.

  write(out, files, folders)  a new list (paths relative to out)
  add(out, files)             more files (the figures, once drawn); a folder
                              without a readable list is left as it is
  read(out)                   (files, folders); Bad when the marker is not a list
  owned(out)                  the real paths of the listed files
  remove(out)                 removes the listed files, then each listed folder
                              left empty; returns what was kept in them (the
                              files the sweep did not write)

The files of a job folder are listed when the job list is written (their
names are fixed: the job writes them, or the program at the sweep's
request), the figures when they are drawn.  A path is removed only when no
folder on its way is a symbolic link: a link put in place of one of the
sweep's folders is never followed."""
import json
import os

from values import write_atomic

MARKER = '.qapsweep'
FORMAT = 1
NOTE = 'This folder holds the results of a qapsweep run; qapsweep --force removes the files listed here.'
# The files each job folder may hold: the job's, the program's (asked
# for by name) and the report's curve data.
JOB_FILES = ('meta.json', 'meta.json.tmp', 'stdout', 'stdout.times', 'stderr', 'results.json', 'trace.csv',
             'bounds.dat')


class Bad(Exception):
    pass


def write(out, files, folders):
    write_atomic(os.path.join(out, MARKER),
                 json.dumps(dict(qapsweep=FORMAT, note=NOTE, folders=sorted(set(folders)), files=sorted(set(files))),
                            indent=0) + '\n')


def read(out):
    path = os.path.join(out, MARKER)
    try:
        with open(path, 'rb') as f:
            raw = f.read(1 << 24)
        data = json.loads(raw.decode('utf-8'))
    except OSError as e:
        raise Bad('cannot read %s: %s' % (MARKER, e.strerror))
    except (UnicodeDecodeError, ValueError):
        raise Bad('its %s holds no list of the files the sweep wrote (a sweep of an older qapsweep?)' % MARKER)
    if not isinstance(data, dict) or data.get('qapsweep') != FORMAT:
        raise Bad('its %s holds no list of the files the sweep wrote' % MARKER)
    lists = [data.get('files'), data.get('folders')]
    for names in lists:
        if not isinstance(names, list) or not all(isinstance(n, str) and safe(n) for n in names):
            raise Bad('its %s is damaged (the lists are not relative paths)' % MARKER)
    return lists[0], lists[1]


def safe(rel):
    """A relative path that stays inside the folder."""
    parts = rel.split('/')
    return bool(rel) and not rel.startswith('/') and all(p not in ('', '.', '..') for p in parts)


def add(out, files):
    try:
        have, folders = read(out)
    except Bad:
        return
    write(out, have + list(files), folders)


def inside(out, rel):
    """True when no folder between out and rel is a symbolic link."""
    real = os.path.realpath(out)
    parent = os.path.dirname(rel)
    return not parent or os.path.realpath(os.path.join(out, parent)) == os.path.join(real, parent)


def owned(out):
    files, _ = read(out)
    return {os.path.realpath(os.path.join(out, f)) for f in files if inside(out, f)}


def remove(out):
    files, folders = read(out)
    for rel in files:
        p = os.path.join(out, rel)
        if inside(out, rel) and os.path.lexists(p) and (os.path.islink(p) or not os.path.isdir(p)):
            os.remove(p)
    kept = []
    for rel in sorted(folders, key=lambda r: -r.count('/')):
        p = os.path.join(out, rel)
        if not inside(out, rel) or os.path.islink(p) or not os.path.isdir(p):
            continue
        try:
            os.rmdir(p)
        except OSError:
            kept.append(rel)
    os.remove(os.path.join(out, MARKER))
    left = []
    for rel in sorted(kept):
        try:
            names = sorted(os.listdir(os.path.join(out, rel)))
        except OSError:
            continue
        left += [rel + '/' + n for n in names if rel + '/' + n not in kept]
    return left
