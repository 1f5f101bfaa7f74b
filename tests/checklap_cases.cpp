/* checklap_cases -- runs the checker on one named case, for golden tests of
   its reports and pauses.  After the checker returns, the tokens it left on
   standard input are echoed, which shows how many pauses read one. */
#include "lapboth.h"

#include <cstdio>
#include <cstring>

static void leftover()
{
    fflush(stdout);
    printf("[left on input:");
    char buf[64];
    while (scanf("%63s", buf) == 1)
        printf(" %s", buf);
    printf("]\n");
}

int main(int argc, char **argv)
{
    const char *name = argc > 1 ? argv[1] : "";
    if (!strcmp(name, "dim0")) {
        checklap(0, (int **)nullptr, nullptr, nullptr, (int *)nullptr, (int *)nullptr);
    } else if (!strcmp(name, "dual_and_assignment")) {
        /* cost 3, u 5: reduced cost -2, reported by checks 1 and 2 */
        matrix<int> m = from_rows<int>({{3}});
        int rs[] = {0}, cs[] = {0}, u[] = {5}, v[] = {0};
        checklap(1, m.ptr(), rs, cs, u, v);
    } else if (!strcmp(name, "dual_and_assignment_double")) {
        matrix<double> m = from_rows<double>({{3.25}});
        int rs[] = {0}, cs[] = {0};
        double u[] = {5}, v[] = {0.125};
        checklap(1, m.ptr(), rs, cs, u, v);
    } else if (!strcmp(name, "column_twice")) {
        /* rowsol (1, 1): checks 3, 4 and 5 report once each */
        matrix<int> m(2, 0);
        int rs[] = {1, 1}, cs[] = {0, 1}, u[] = {0, 0}, v[] = {0, 0};
        checklap(2, m.ptr(), rs, cs, u, v);
    } else if (!strcmp(name, "one_report_per_row")) {
        /* Rows 0 and 2 have several negative reduced costs: one report
           each, at the lowest column; check 2 reports row 0 only. */
        matrix<int> m = from_rows<int>({{1, 0, 0}, {5, 5, 5}, {9, 2, 1}});
        int rs[] = {0, 1, 2}, cs[] = {0, 1, 2}, u[] = {3, 5, 4}, v[] = {0, 0, 0};
        checklap(3, m.ptr(), rs, cs, u, v);
    } else if (!strcmp(name, "lap_result")) {
        /* Any result of the solver: silent, and nothing read. */
        rng r(5);
        matrix<int> m(20);
        for (int i = 0; i < 20; i++)
            for (int j = 0; j < 20; j++)
                m.at(i, j) = r.below(1000);
        solution<int> s = solve(m);
        checklap(20, m.ptr(), s.rowsol.data(), s.colsol.data(), s.u.data(), s.v.data());
    } else {
        fprintf(stderr, "checklap_cases: unknown case '%s'\n", name);
        return 2;
    }
    leftover();
    return 0;
}
