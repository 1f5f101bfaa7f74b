"""The line printed as each job of a sweep ends: the count done, the job's
own line, and an estimate of the time left.

Progress(runs_of, slots, limit)
  runs_of   {job folder name: run label} of the jobs to run
  slots     jobs at a time
  limit     the per-job limit in seconds, or None
.line(text)  the line to print for a job's line "FOLDER: exit S, W s...".

The estimate: every job not yet ended is expected to take as long as the
ended jobs of its run took on average (runs differ by orders of magnitude:
the classic bound ends in milliseconds, a relaxation in seconds), a run
none of whose jobs has ended as long as the limit, or else as long as the
average ended job; their sum shared among the slots."""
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
    def __init__(self, runs_of, slots, limit=None):
        self.runs_of, self.slots, self.limit = dict(runs_of), max(1, slots), limit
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
        work = 0.0
        for run in self.left.values():
            ws = self.walls.get(run)
            work += sum(ws) / len(ws) if ws else (self.limit if self.limit else overall)
        return work / min(self.slots, max(1, len(self.left)))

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
