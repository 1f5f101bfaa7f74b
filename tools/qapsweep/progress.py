"""The line printed as each job of a sweep ends: the count done, the job's
own line, and an estimate of the time left.

Progress(runs_of, slots, limit, runs_dir)
  runs_of   {job folder name: run label} of the jobs to run
  slots     jobs at a time
  limit     the per-job limit in seconds, or None
  runs_dir  the folder of the job folders (a running job's meta.json says
            when it started), or None
.line(text)  the line to print for a job's line "FOLDER: exit S, W s...".

The estimate: every job not yet ended is expected to take as long as the
ended jobs of its run took on average (runs differ by orders of magnitude:
the classic bound ends in milliseconds, a relaxation in seconds), a run
none of whose jobs has ended as long as the limit, or else as long as the
average ended job; a running job at least half as long again as it has run
(a larger instance takes longer than the average).  The time left is the
remaining work shared among the slots, or the longest remaining job."""
import json
import os
import re
import time

JOB_LINE = re.compile(r'^(\S+): exit \S+, ([0-9.]+) s')


def duration(seconds):
    if seconds < 90:
        return '%d s' % max(1, round(seconds))
    if seconds < 5400:
        return '%d min' % round(seconds / 60)
    return '%.1f h' % (seconds / 3600)


class Progress:
    def __init__(self, runs_of, slots, limit=None, runs_dir=None):
        self.runs_of, self.slots, self.limit, self.runs_dir = dict(runs_of), max(1, slots), limit, runs_dir
        self.left = dict(runs_of)          # job folder -> run label, the jobs not ended
        self.walls = {}                    # run label -> [wall seconds of its ended jobs]
        self.done, self.total = 0, len(runs_of)
        self.start = time.monotonic()

    def estimate(self):
        """Seconds left, or None before any job has ended."""
        ended = [w for ws in self.walls.values() for w in ws]
        if not ended:
            return None
        overall = sum(ended) / len(ended)
        work, longest = 0.0, 0.0
        for folder, run in self.left.items():
            ws = self.walls.get(run)
            expected = sum(ws) / len(ws) if ws else (self.limit if self.limit else overall)
            ran = self.running_for(folder)
            remaining = max(expected, 1.5 * ran) - ran if ran is not None else expected
            work += remaining
            longest = max(longest, remaining)
        return max(work / min(self.slots, max(1, len(self.left))), longest)

    def running_for(self, folder):
        """Seconds the job has run, or None when it has not started."""
        if not self.runs_dir:
            return None
        try:
            with open(os.path.join(self.runs_dir, folder, 'meta.json'), 'rb') as f:
                meta = json.loads(f.read(1 << 16).decode('utf-8'))
            if meta.get('state') == 'running' and isinstance(meta.get('started'), (int, float)):
                return max(0.0, time.time() - meta['started'])
        except (OSError, ValueError, AttributeError):
            pass
        return None

    def line(self, text):
        text = text.rstrip('\n')
        self.done = min(self.done + 1, self.total)
        m = JOB_LINE.match(text)
        if m:
            run = self.left.pop(m.group(1), self.runs_of.get(m.group(1)))
            if run is not None:
                self.walls.setdefault(run, []).append(float(m.group(2)))
        if self.done >= self.total:
            tail = 'all jobs ended after %s' % duration(time.monotonic() - self.start)
        else:
            est = self.estimate()
            tail = 'about %s left' % duration(est) if est is not None else 'time left not yet known'
        return 'qapsweep: %d/%d %s; %s' % (self.done, self.total, text, tail)
