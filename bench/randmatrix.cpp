/* randmatrix -- writes the n x n matrix that `asgbench` solves when it is
   given the single dimension n (start = end = n): rand() % 1000 drawn row by
   row from the unseeded generator, as little-endian int32 on standard
   output.  Lets another solver be timed on exactly the same matrix. */
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char **argv)
{
    if (argc != 2 || atoi(argv[1]) < 1) {
        fprintf(stderr, "usage: randmatrix n\n");
        return 2;
    }
    int n = atoi(argv[1]);
    std::vector<int32_t> rowbuf(n);
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < n; j++)
            rowbuf[j] = rand() % 1000;
        fwrite(rowbuf.data(), sizeof(int32_t), n, stdout);
    }
    return 0;
}
