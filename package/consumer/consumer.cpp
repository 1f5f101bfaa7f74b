/* consumer -- solves small matrices with the installed library as a user's
   program would: C order, column-major (strides), a std::vector<long long>;
   checks every answer and prints the library's version.  Exit status 0 when
   all are right. */
#include <lapqap/lapqap.h>

#include <cstdio>
#include <vector>

#if !defined(LAPQAP_VERSION_NUMBER) || LAPQAP_VERSION_NUMBER < 10000
#error "lapqap/lapqap.h names no version of 1.0 or later"
#endif

static int wrong(const char *what)
{
    fprintf(stderr, "consumer: %s gave a wrong answer\n", what);
    return 1;
}

int main()
{
    const double c[] = {5, 9, 5, 7, 3, 8, 2, 5, 3, 9, 3, 4, 4, 3, 9, 1};
    lapqap::result<double> r = lapqap::solve(c, 4, 4, 4);
    if (r.state != lapqap::status::ok || r.total != 14 || !lapqap::check(c, 4, 4, 4, false, r).empty())
        return wrong("lapqap::solve");

    /* The same matrix stored by columns. */
    double f[16];
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++)
            f[j * 4 + i] = c[i * 4 + j];
    lapqap::result<double> rf = lapqap::solve(f, 4, 4, lapqap::strides{1, 4});
    if (rf.state != lapqap::status::ok || rf.total != 14 || !lapqap::check(c, 4, 4, 4, false, rf).empty())
        return wrong("lapqap::solve of a column-major matrix");

    std::vector<long long> big = {4000000000000LL, 1, 3, 2, 0, 5};
    lapqap::result<long long> rl = lapqap::solve(big.data(), 2, 3, 3, true);
    if (rl.state != lapqap::status::ok || rl.total != 4000000000005LL ||
        !lapqap::check(big.data(), 2, 3, 3, true, rl).empty())
        return wrong("lapqap::solve of a long long matrix");

    printf("consumer: lapqap %s, total 14, pairs", LAPQAP_VERSION);
    for (size_t k = 0; k < r.row.size(); k++)
        printf(" (%td, %td)", r.row[k], r.col[k]);
    printf("\n");
    return 0;
}
