#!/usr/bin/env python3
"""mpi_sim.py -- the MPI run at scale, simulated from measured runs.

usage: bench/mpi_sim.py [--logs DIR] [--base NAME] [--ranks 8,64,256,1024] [--budgets 0.5,2,8,30]
                        [--work-per-rank S] [--out FILE.md]

A small model of rank 0 (the coordinator) and its ranks, fed with what
bench/mpi_table.py recorded (DIR/runs.csv and the task logs NAME_P*_B*.csv):

  work     the tree as items of work (rank-seconds, a number of open nodes
           each); the whole tree is the recorded total of the pieces'
           seconds, or --work-per-rank x P (weak scaling: a tree that grows
           with the ranks, of the recorded shape);
  a piece  a rank takes items (a share of the pool: its nodes / P, as
           rank 0 does), works min(their work, the budget) and hands back
           the rest: the remaining work split over groups of nodes by a
           symmetric Dirichlet(beta) draw (a few large subtrees and many
           small ones), as many nodes as the recorded pieces that reached
           their budget left (drawn from them);
  rank 0   one server: every hand-back and every piece given costs it
           c_msg + c_node x nodes (least squares over the recorded runs:
           its loop's seconds against messages and nodes moved); it splits
           the largest item when the pool is short (c_split each), asks the
           longest-running rank back when the pool is empty and a rank
           waits (as the program does), and writes a checkpoint every 60 s
           (c_ck x open nodes, during which it serves no one).

beta is the one free constant: it is fitted so that the simulated runs of
the base instance at the recorded rank counts and budgets have the
recorded shares of pieces that end before their budget and of idle
rank-seconds; the table then shows the recorded and
the simulated idle shares side by side (the check of the model), and the
runs at scale: idle share of rank-seconds, rank 0's busy share and messages
per second, and the efficiency (tree work / (ranks x wall)).  A second
table does the same for work units run as a job array: rounds of K = P
or 4 P units on P slots of --unit-budgets seconds on a tree of --unit-work-per-slot
rank-seconds per slot, each round waiting for its slowest unit, plus the
scheduler's delay and the merge.
"""
import argparse
import csv
import glob
import heapq
import math
import os
import random
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


class Model:
    def __init__(self, c_msg, c_node, c_split, c_ck, left, beta, groups=32, every=60.0):
        self.c_msg, self.c_node, self.c_split, self.c_ck = c_msg, c_node, c_split, c_ck
        self.left, self.beta, self.groups, self.every = left, beta, groups, every

    def split(self, rnd, work, nodes):
        """work and nodes over groups: Dirichlet(beta) shares of the work."""
        g = max(1, min(self.groups, nodes))
        x = [rnd.gammavariate(self.beta, 1.0) for _ in range(g)]
        s = sum(x) or 1.0
        base, extra = divmod(nodes, g)
        return [[work * xi / s, base + (1 if i < extra else 0)] for i, xi in enumerate(x)]


def simulate(m, ranks, budget, work, seed=1):
    """Returns idle share, rank 0 busy share, messages per second, wall,
    share of pieces ended before the budget."""
    rnd = random.Random(seed)
    pool = [[work, 1]]            # items: [work seconds, nodes]
    pool_nodes = 1
    start = [0.0] * ranks         # when the rank's piece began
    piece = [None] * ranks        # its items' [work, nodes] total, or None: idle
    version = [0] * ranks         # cancels a finish event when the piece is asked back
    idle_since = [0.0] * ranks
    idle_total = 0.0
    events = []                   # (time, seq, rank, version)
    seq = 0
    coord_free = 0.0              # rank 0 serves one request at a time
    coord_busy = 0.0
    messages = 0
    pieces = done_early = 0
    pending_preempt = -1
    next_ck = m.every
    waiting = list(range(ranks))  # ranks without work, in order

    def serve(t, cost):
        nonlocal coord_free, coord_busy, next_ck
        begin = max(t, coord_free)
        while begin >= next_ck:   # a checkpoint: rank 0 writes, nobody is served
            open_nodes = pool_nodes + sum(p[1] for p in piece if p)
            ck = m.c_ck * open_nodes
            coord_busy += ck
            begin = max(begin, next_ck + ck)
            next_ck += m.every
        coord_free = begin + cost
        coord_busy += cost
        return coord_free

    def give(t):
        """Pieces for waiting ranks; splits when the pool is short."""
        nonlocal seq, pool_nodes, messages, pending_preempt
        while waiting and pool:
            while len(pool) < len(waiting) and pool[0][0] > 0:
                pool.sort(key=lambda x: -x[0])
                big = pool.pop(0)
                pool_nodes -= big[1]
                kids = m.split(rnd, big[0], max(m.groups, big[1]))
                pool.extend(kids)
                pool_nodes += sum(k[1] for k in kids)
                t = serve(t, m.c_split)
                if len(pool) >= len(waiting) or big[0] < 1e-6:
                    break
            r = waiting.pop(0)
            share = max(1, math.ceil(pool_nodes / ranks))
            w = nd = 0
            while pool and nd < share:
                it = pool.pop(rnd.randrange(len(pool)))
                w += it[0]
                nd += it[1]
            pool_nodes -= nd
            t = serve(t, m.c_msg + m.c_node * nd)
            messages += 1
            piece[r] = [w, nd]
            start[r] = t
            nonlocal idle_total
            idle_total += t - idle_since[r]
            version[r] += 1
            seq += 1
            heapq.heappush(events, (t + min(w, budget), seq, r, version[r]))
        if waiting and not pool and pending_preempt < 0:
            busy = [r for r in range(ranks) if piece[r]]
            if busy:
                r = min(busy, key=lambda x: start[x])
                at = max(t, start[r] + max(0.01, 0.05 * budget))
                if at < start[r] + min(piece[r][0], budget):
                    pending_preempt = r
                    version[r] += 1
                    seq += 1
                    messages += 1
                    heapq.heappush(events, (at + m.c_msg, seq, r, version[r]))

    give(0.0)
    now = 0.0
    while events:
        now, _, r, v = heapq.heappop(events)
        if v != version[r] or not piece[r]:
            continue
        w, nd = piece[r]
        ran = now - start[r]
        pieces += 1
        if pending_preempt == r:
            pending_preempt = -1
        rest = w - ran
        back = 0
        if rest > 1e-9:
            back = rnd.choice(m.left)
            for it in m.split(rnd, rest, max(1, back)):
                pool.append(it)
            pool_nodes += max(1, back)
        else:
            done_early += ran < budget - 1e-9
        piece[r] = None
        messages += 1
        t = serve(now, m.c_msg + m.c_node * back)
        idle_since[r] = now
        waiting.append(r)
        give(t)
    wall = max(now, coord_free)
    for r in range(ranks):
        idle_total += wall - idle_since[r] if not piece[r] else 0
    return dict(idle=idle_total / (ranks * wall), coord=coord_busy / wall, msgs=messages / wall, wall=wall,
                early=done_early / max(1, pieces), pieces=pieces)


def units_rounds(m, slots, per_slot, unit_budget, work, delay, merge_per_node, seed=1):
    """A job array of rounds: K = per_slot x slots units a round, each run
    for min(its work, the budget) on the next free slot (the array's
    tasks in order); the round ends with its last unit, then the
    scheduler's delay and the merge.  Returns the idle share of the
    slots' seconds and the wall time."""
    rnd = random.Random(seed)
    units = slots * per_slot
    pool = [[work, 1]]
    wall = busy = 0.0
    rounds = 0
    while pool:
        while len(pool) < units and max(i[0] for i in pool) > 1e-6:
            pool.sort(key=lambda x: -x[0])
            big = pool.pop(0)
            pool.extend(m.split(rnd, big[0], m.groups))
        rounds += 1
        rnd.shuffle(pool)
        lists = [pool[k::units] for k in range(units)]
        pool = []
        free = [0.0] * slots
        for items in lists:
            w = sum(i[0] for i in items)
            ran = min(w, unit_budget)
            busy += ran
            k = min(range(slots), key=lambda x: free[x])
            free[k] += ran
            if w - ran > 1e-9:
                pool.extend(m.split(rnd, w - ran, rnd.choice(m.left)))
        nodes = sum(i[1] for i in pool)
        wall += max(free) + delay + merge_per_node * nodes
    return dict(idle=1 - busy / (slots * wall), wall=wall, rounds=rounds)


def least_squares(rows):
    """loop_seconds ~ c_msg * messages + c_node * nodes_moved, both >= 0."""
    sxx = sum(r[0] * r[0] for r in rows)
    syy = sum(r[1] * r[1] for r in rows)
    sxy = sum(r[0] * r[1] for r in rows)
    sxz = sum(r[0] * r[2] for r in rows)
    syz = sum(r[1] * r[2] for r in rows)
    det = sxx * syy - sxy * sxy
    if det > 0:
        a = (sxz * syy - syz * sxy) / det
        b = (syz * sxx - sxz * sxy) / det
        if a >= 0 and b >= 0:
            return a, b
    return sxz / sxx if sxx else 0.0, 0.0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('--logs', default=os.path.join(HERE, 'results', 'mpi_logs'))
    ap.add_argument('--base', default='nug20')
    ap.add_argument('--ranks', default='8,64,256,1024')
    ap.add_argument('--budgets', default='0.5,2,8,30')
    ap.add_argument('--work-per-rank', type=float, default=600.0)
    ap.add_argument('--c-split', type=float, default=1e-4, help='seconds rank 0 takes to split a node')
    ap.add_argument('--c-ck', type=float, default=2e-6, help="seconds per open node of rank 0's checkpoint")
    ap.add_argument('--unit-budgets', default='300,600,1800,3600')
    ap.add_argument('--unit-work-per-slot', type=float, default=36000.0)
    ap.add_argument('--delay', type=float, default=30.0, help="the scheduler's delay between rounds, seconds")
    ap.add_argument('--merge-per-node', type=float, default=5e-6)
    ap.add_argument('--out', default=None)
    a = ap.parse_args()
    out = open(a.out, 'w') if a.out else sys.stdout

    runs = list(csv.DictReader(open(os.path.join(a.logs, 'runs.csv'))))
    reg = [(float(r['messages']), float(r['nodes_moved']), float(r['loop_seconds'])) for r in runs
           if int(r['ranks']) > 1]
    c_msg, c_node = least_squares(reg)
    base = [r for r in runs if r['instance'] == a.base and int(r['ranks']) > 1]
    if not base:
        sys.exit('mpi_sim: no runs of %s in %s' % (a.base, a.logs))
    recorded = []
    left = []
    for r in base:
        p, b = int(r['ranks']), float(r['budget'])
        rows = list(csv.DictReader(open(os.path.join(a.logs, '%s_P%d_B%g.csv' % (a.base, p, b)))))
        work = sum(float(x['seconds']) for x in rows)
        early = sum(1 for x in rows if x['done'] == '1' and float(x['seconds']) < 0.95 * b) / max(1, len(rows))
        left += [int(x['left']) for x in rows if x['done'] == '0' and int(x['left']) > 0]
        recorded.append((p, b, work, early, float(r['idle_percent']) / 100, len(rows)))
    left = left or [100]

    # beta: the recorded shares of pieces ended before their budget and of
    # idle rank-seconds.
    best = None
    for beta in (0.02, 0.03, 0.05, 0.07, 0.1, 0.2, 0.3, 0.5, 1.0):
        m = Model(c_msg, c_node, a.c_split, a.c_ck, left, beta)
        err = 0.0
        for p, b, w, e, idle, _ in recorded:
            s = simulate(m, p, b, w)
            err += (s['early'] - e) ** 2 + (10 * (s['idle'] - idle)) ** 2
        if best is None or err < best[0]:
            best = (err, beta)
    m = Model(c_msg, c_node, a.c_split, a.c_ck, left, best[1])

    out.write('## The model against the recorded runs (%s)\n\n' % a.base)
    out.write('rank 0 per message %.1f us, per node moved %.2f us (least squares over %d runs); nodes left by a '
              'piece at its budget: median %d (%d pieces); beta %.2f\n\n'
              % (c_msg * 1e6, c_node * 1e6, len(reg), sorted(left)[len(left) // 2], len(left), best[1]))
    out.write('| ranks | budget s | tree rank-s | pieces recorded / simulated | ended early recorded / simulated | '
              'idle recorded / simulated |\n|---|---|---|---|---|---|\n')
    for p, b, w, e, idle, n in recorded:
        s = simulate(m, p, b, w)
        out.write('| %d | %g | %.0f | %d / %d | %.2f / %.2f | %.1f %% / %.1f %% |\n'
                  % (p, b, w, n, s['pieces'], e, s['early'], 100 * idle, 100 * s['idle']))
    out.write('\n## At scale: a tree of %g rank-seconds per rank\n\n' % a.work_per_rank)
    out.write('| ranks | budget s | idle % of rank-s | rank 0 busy % | rank 0 messages/s | efficiency | wall s |\n'
              '|---|---|---|---|---|---|---|\n')
    for p in [int(x) for x in a.ranks.split(',')]:
        for b in [float(x) for x in a.budgets.split(',')]:
            s = simulate(m, p, b, a.work_per_rank * p)
            eff = a.work_per_rank * p / (p * s['wall'])
            out.write('| %d | %g | %.1f | %.1f | %.0f | %.2f | %.0f |\n'
                      % (p, b, 100 * s['idle'], 100 * s['coord'], s['msgs'], eff, s['wall']))
        out.flush()
    out.write('\nrank 0 saturates (busy 100 %) near ranks = budget / (2 (c_msg + c_node x nodes per piece)): ')
    per_piece = 2 * (c_msg + c_node * sorted(left)[len(left) // 2])
    out.write(', '.join('%g s: %.0f ranks' % (b, b / per_piece) for b in [float(x) for x in a.budgets.split(',')]))
    out.write('\n\n## Work units as a job array: %g s between rounds, a tree of %g rank-seconds per slot\n\n'
              % (a.delay, a.unit_work_per_slot))
    out.write('| slots | units a round | unit budget s | rounds | idle % of slot-s | wall s |\n'
              '|---|---|---|---|---|---|\n')
    for p in [int(x) for x in a.ranks.split(',')]:
        for per in (1, 4):
            for ub in [float(x) for x in a.unit_budgets.split(',')]:
                s = units_rounds(m, p, per, ub, a.unit_work_per_slot * p, a.delay, a.merge_per_node)
                out.write('| %d | %d | %g | %d | %.1f | %.0f |\n'
                          % (p, per * p, ub, s['rounds'], 100 * s['idle'], s['wall']))
    if a.out:
        out.close()


if __name__ == '__main__':
    main()
