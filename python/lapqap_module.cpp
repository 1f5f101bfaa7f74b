/* lapqap_module.cpp -- the Python module lapqap: its documentation, and one
   line per part (module_parts.h) adding that part's functions. */
#include "module_parts.h"

#include <lapqap/version.h>

namespace {

const char *const module_doc = R"(Dense linear assignment.

linear_sum_assignment(cost_matrix, maximize=False) solves the linear sum
assignment problem with the contract of scipy.optimize.linear_sum_assignment.)";

} // namespace

PYBIND11_MODULE(lapqap, m)
{
    m.doc() = module_doc;
    add_linear_sum_assignment(m);
    add_qap_functions(m); /* qap_functions.cpp */
    add_qap_solve(m);     /* qap_solve.cpp */
    m.attr("__version__") = LAPQAP_VERSION;
}
