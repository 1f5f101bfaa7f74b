"""The programs a sweep knows, as one table.

PROGRAMS[name] says what the program is (for -h and messages) and how the
sweep calls it:
  does     what it computes, in a few words
  step     the run's last argument is a step that comes after the instance
           (qaprelax INSTANCE STEP); the instance goes before it
  bounds   'both', or 'upper' for a program that only finds assignments
           (its results say "lower_bound": null)
  decomp   a decomposition program: run only when asked for with -r
  blas     the BLAS threads the program takes by itself, [(n below, threads)]
           (qapdnn: one below n = 25, where threads do not pay, four above);
           the sweep gives it no more than that, and no more than its share
           of the cores (programs.threads())
Every program takes --time-limit, --results and --trace when its --help
names them (the sweep asks it), and is looked for in BUILD/programs/ under
its name, or at the path a run gives.

DEFAULT_RUNS are the runs of a sweep without -r."""

PROGRAMS = {
    'qapdnn': dict(does='doubly-nonnegative bound', step=False, bounds='both', decomp=False,
                   blas=[(25, 1), (None, 4)]),
    'qapglb': dict(does='classic bound', step=False, bounds='both', decomp=False),
    'qaprelax': dict(does='level-1 relaxation', step=True, bounds='both', decomp=False),
    'qapqpb': dict(does='eigenvalue bounds', step=False, bounds='both', decomp=False),
    'qapsearch': dict(does='local search, upper bounds only', step=False, bounds='upper', decomp=False),
    'qapsolve': dict(does='branch and bound', step=False, bounds='both', decomp=False),
    'qaponecut': dict(does='single-cut decomposition', step=False, bounds='both', decomp=True),
    'qapcuts': dict(does='decomposition, sixteen cuts', step=False, bounds='both', decomp=True),
}

DEFAULT_RUNS = ['qapdnn', 'qapglb', 'qaprelax 0.5']


def threads(name, n, share):
    """OPENBLAS_NUM_THREADS for program name on an instance of dimension n
    (None when unknown), given its share of the cores."""
    for below, count in PROGRAMS[name].get('blas') or []:
        if below is None or (n is not None and n < below):
            return min(count, share)
    return share


def listing():
    """'qapdnn (doubly-nonnegative bound), ...' for -h."""
    return ', '.join('%s (%s)' % (name, p['does']) for name, p in PROGRAMS.items())
