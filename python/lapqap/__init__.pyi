"""Type stubs of the lapqap module (an extension module; see its docstrings)."""

from typing import Any, Mapping, Optional, Tuple, Union

import numpy as np
import numpy.typing as npt

_Seed = Union[None, int, np.integer, np.random.Generator, np.random.RandomState]

__version__: str

class OptimizeResult(dict):
    """A dict whose keys are also attributes (res.fun == res['fun'])."""

    col_ind: npt.NDArray[np.intp]
    fun: Union[np.int64, np.float64]
    nit: int
    lower_bound: float
    status: str
    nodes: int
    seconds: float
    def __getattr__(self, name: str) -> Any: ...
    def __setattr__(self, name: str, value: Any) -> None: ...
    def __delattr__(self, name: str) -> None: ...

class OptimizeWarning(UserWarning):
    """An unknown option of quadratic_assignment (without scipy)."""

def linear_sum_assignment(
    cost_matrix: npt.ArrayLike, maximize: bool = False
) -> Tuple[npt.NDArray[np.intp], npt.NDArray[np.intp]]:
    """Solve the linear sum assignment problem (scipy's contract)."""

def quadratic_assignment(
    A: npt.ArrayLike,
    B: npt.ArrayLike,
    method: str = "tabu",
    options: Optional[Mapping[str, Any]] = None,
) -> OptimizeResult:
    """Approximately solve the quadratic assignment problem (scipy's contract).

    Options: maximize (bool), partial_match (k x 2 ints), rng (seed),
    maxiter (int), time_limit (float), threads (int), target (float).
    The result has col_ind, fun and nit."""

def qap_lower_bound(
    A: npt.ArrayLike,
    B: npt.ArrayLike,
    method: str = "glb",
    time_limit: Optional[float] = None,
    max_iter: Optional[int] = None,
) -> OptimizeResult:
    """A certified lower bound: method 'glb', 'dnn' or 'qpb'.

    The result has lower_bound, col_ind, fun (the objective of col_ind) and nit."""

def qap_solve(
    A: npt.ArrayLike,
    B: npt.ArrayLike,
    time_limit: Optional[float] = None,
    threads: Optional[int] = None,
    upper: Optional[int] = None,
    node_limit: Optional[int] = None,
    search: Optional[float] = None,
) -> OptimizeResult:
    """The proven optimum by branch and bound.

    The result has col_ind and fun (None when no assignment cheaper than
    upper was found), status ('optimal', 'no_better' or 'limit'),
    lower_bound (numpy.int64), nodes, nit and seconds."""

def _last_solve_seconds() -> float:
    """Seconds the last linear_sum_assignment spent in the solver itself."""
