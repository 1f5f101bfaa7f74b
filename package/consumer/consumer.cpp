/* consumer -- solves a small matrix with the installed library, and with
   the programs' int solver, and checks both answers; exit status 0 when
   both are right. */
#include <lapqap/lapqap.h>

#include <lap.h>

#include <cstdio>

int main()
{
    const double c[] = {5, 9, 5, 7, 3, 8, 2, 5, 3, 9, 3, 4, 4, 3, 9, 1};
    lapqap::result<double> r = lapqap::solve(c, 4, 4, 4);
    if (r.state != lapqap::status::ok || r.total != 14 || !lapqap::check(c, 4, 4, 4, false, r).empty()) {
        fprintf(stderr, "consumer: lapqap::solve gave a wrong answer\n");
        return 1;
    }
    int cells[4][4] = {{5, 9, 5, 7}, {3, 8, 2, 5}, {3, 9, 3, 4}, {4, 3, 9, 1}};
    int *rows[4] = {cells[0], cells[1], cells[2], cells[3]};
    int rowsol[4], colsol[4], u[4], v[4];
    if (lap(4, rows, rowsol, colsol, u, v) != 14) {
        fprintf(stderr, "consumer: lap gave a wrong answer\n");
        return 1;
    }
    printf("consumer: total 14, pairs");
    for (size_t k = 0; k < r.row.size(); k++)
        printf(" (%td, %td)", r.row[k], r.col[k]);
    printf("\n");
    return 0;
}
