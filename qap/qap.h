/* qap.h -- the quadratic assignment instance and what every bound program
   shares: reading it, pair costs, the objective of an assignment, the
   start-up bounds and the gap.

   Facilities are rows, locations columns.  An assignment is an n x n 0/1
   int matrix X with one 1 in every row and column (X[i][j] = 1: facility i
   on location j).  Its cost is the linear part, the sum of lincost[i][j] at
   the chosen (i, j), plus for every two facilities i < k on j and l the pair
   cost p(i,j,k,l) = q(i,j,k,l) + q(k,l,i,j).  Pairs are always visited with
   the smaller facility first; q(i,j,i,l) is stored but never used. */
#ifndef QAP_H
#define QAP_H

#include "alloc.h"

#include <cstddef>
#include <cstdio>

/* Largest n whose n^4 (the number of pair costs) fits in int. */
enum { QAP_MAX_N = 215 };

struct qap_instance {
    int n;
    int n2, n3, n4;   /* n^2, n^3, n^4 as int, formed once after n is read */
    double **lincost; /* n rows of n: lincost[i][j], facility i on location j */
    int *quadcost;    /* n^4: q(i,j,k,l) at i*n3 + j*n2 + k*n + l */
};

/* Linear costs are held as doubles and summed with pair costs: beyond 2^53
   in magnitude an integer cost would no longer be exact, and the bounds
   could pass each other.  The reader refuses such costs. */
#define QAP_MAX_LINEAR 9007199254740992.0

/* An instance file comes in one of two forms, told apart by how many
   numbers follow n (white space of any kind between them):
     four-index  n^2 reals, the linear costs lincost row by row, then n^4
                 integers, the pair costs q(i,j,k,l) in flat order (l
                 fastest); anything after them is ignored;
     QAPLIB      exactly 2 n^2 integers, the flows A and the distances B row
                 by row; a permutation p costs the sum over all i, k of
                 A[i][k] * B[p(i)][p(k)].  It is read as the four-index
                 instance lincost[i][j] = A[i][i] * B[j][j], q(i,j,k,l) =
                 A[i][k] * B[j][l] for i != k and 0 for i = k, which gives
                 every assignment the same cost.
   At n = 1 both hold 2 numbers; the file is then read as four-index. */
enum { QAP_FORM_FOUR_INDEX = 1, QAP_FORM_QAPLIB = 2, QAP_FORM_ANY = 3 };

/* Reads an instance file of either form ("-": standard input).
   Post: 0 and *inst filled, or -1 with a one-line message (no newline) in
         err naming the file, the position and the problem (the token's
         number and what it holds; for a QAPLIB file the matrix, row and
         column, counted from 1 as every facility and location in a
         message), and for a file of neither form which forms were expected
         and how many numbers it has (a QAPLIB solution file, n, a value and
         a permutation, is named as such); nothing is printed either way. */
int read_instance(const char *path, qap_instance *inst, char *err, size_t errlen);

/* path opened for reading, "-" standard input (once per process: a second
   "-" is refused, standard input being read already); or null and err
   names the problem (what names the kind of file: "instance file"), a
   directory included. */
FILE *open_instance_file(const char *path, const char *what, char *err, size_t errlen);

/* Closes what open_instance_file opened (standard input stays open: a
   program may read it later, as qapcuts's pauses do). */
void close_instance_file(FILE *in);

/* The name of path in messages: "standard input" for "-", else path. */
const char *instance_name(const char *path);

/* The same from an open stream; name stands for the file in messages.
   forms: the accepted forms (QAP_FORM_ bits; with QAPLIB alone, n = 1 is
   read as QAPLIB).  *form, when not null, is the form read. */
int read_instance_forms(FILE *in, const char *name, int forms, qap_instance *inst, int *form, char *err, size_t errlen);
int read_instance_stream(FILE *in, const char *name, qap_instance *inst, char *err, size_t errlen);

/* The four-index instance of the QAPLIB matrices a and b (n x n, row by
   row), as read_instance forms it.
   Post: 0, or -1 and err naming the first product that the instance cannot
         carry exactly (a pair cost beyond int, a linear cost beyond
         QAP_MAX_LINEAR). */
int qaplib_instance(int n, const int *a, const int *b, const char *name, qap_instance *inst, char *err, size_t errlen);

void free_instance(qap_instance *inst);

/* q(i,j,k,l) + q(k,l,i,j) in 64 bits, so no int entries can overflow it. */
static inline long long pair_cost(const qap_instance *inst, int i, int j, int k, int l)
{
    return (long long)inst->quadcost[i * inst->n3 + j * inst->n2 + k * inst->n + l] +
           inst->quadcost[k * inst->n3 + l * inst->n2 + i * inst->n + j];
}

/* Least pair cost of facilities i < k over all locations j != l (0 when
   n < 2). */
long long least_pair_cost(const qap_instance *inst, int i, int k);

/* Objective of the assignment matrix X: one double accumulator from 0, for
   i, then j: + lincost[i][j] * X[i][j], then for k > i, l: + the 64-bit
   product p(i,j,k,l) * X[k][l] * X[i][j] converted to double. */
double qap_objective(const qap_instance *inst, int **X);

/* The linear part of the assignment matrix X: lincost[i][j] * X[i][j]
   summed over i, then j, from 0. */
double qap_linear(const qap_instance *inst, int **X);

/* The same for the permutation matrix whose 1s lie at (i, loc[i]), bit for
   bit: the products with its zeros are +0 or -0, which leave the sum as it
   is (it starts at +0, and a sum that cancels is +0, never -0). */
double qap_linear_perm(const qap_instance *inst, const int *loc);

/* n x n int matrix, each row its own allocation, all 0. */
int **alloc_assignment(int n);
void free_assignment(int **X, int n);

/* (best_ub - best_lb) * 100 / best_ub, evaluated in that order; 0 when both
   bounds are 0 (the formula would give NaN), an infinity when only best_ub
   is 0. */
double qap_gap(double best_lb, double best_ub);

/* The start-up step, first half.  Solves the LAP of lincost into X and
   returns its value LB0, the linear part of the initial assignment.
   *best_lb = LB0, plus, when some pair cost is negative, the sum over pairs
   i < k in ascending order of min(0, least_pair_cost(i, k)) (the quadratic
   part of an assignment is then not bounded below by 0).
   *best_ub = +infinity: the first candidate always replaces it. */
double startup_lower(const qap_instance *inst, int **X, double *best_lb, double *best_ub);

/* Prints " Limite Inferior Inicial: %10.5f \n\n". */
void print_initial_lower(double best_lb);

/* The start-up step, second half: best_ub takes the candidate when it is
   strictly smaller, the gap is formed, and the upper-bound and gap lines
   are printed. */
void startup_upper(double candidate, double best_lb, double *best_ub, double *gap);

#endif
