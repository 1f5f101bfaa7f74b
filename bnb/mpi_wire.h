/* mpi_wire.h -- the messages of an MPI run (mpi_run.h), as arrays of
   64-bit integers with a tag.  Only the main thread of a rank calls MPI.

     HELLO      rank -> 0   [0, instance hash]          the rank read the instance
                            [1, text length, bytes...] it could not (the message)
     TASK       0 -> rank   [task, budget in microseconds, node limit (0: none),
                             incumbent value, nodes (pack_nodes)]
     RESULT     rank -> 0   [task, seconds in microseconds, done, counters
                             (pack_stats), open nodes left (pack_nodes)]
     INCUMBENT  both ways   [value, permutation (n locations)]
     PREEMPT    0 -> rank   [task]  hand back what is left now
     QUIT       0 -> rank   []      end (after MPI_Finalize)
     QUIT_NOW   rank 0 ends before the run (a bad command line): a
                broadcast of one integer, not a message */
#ifndef BNB_MPI_WIRE_H
#define BNB_MPI_WIRE_H

#define OMPI_SKIP_MPICXX 1
#define MPICH_SKIP_MPICXX 1
#include <mpi.h>

#include <string>
#include <vector>

enum wire_tag { TAG_HELLO = 1, TAG_TASK, TAG_RESULT, TAG_INCUMBENT, TAG_PREEMPT, TAG_QUIT };

/* Blocking send (the messages are small or the receiver polls). */
void wire_send(int dest, int tag, const std::vector<long long> &words);

/* A send that does not wait for the receiver (rank 0's pieces of work: a
   large message waits for its receiver's next poll, and rank 0 must not).
   The words are kept until MPI is done with them: wire_progress lets go
   of those sent, wire_drain waits for all.  Messages from one rank to
   another arrive in the order sent, whichever call sent them. */
void wire_post(int dest, int tag, std::vector<long long> &&words);
void wire_progress(void);
void wire_drain(void);

/* Post: true and one message from `source` (MPI_ANY_SOURCE: any) received
         into *words, its sender and tag set; false when none is waiting. */
bool wire_poll(int source, int *from, int *tag, std::vector<long long> *words);

/* Text in words and back (HELLO's message). */
void wire_put_text(const std::string &text, std::vector<long long> *words);
std::string wire_get_text(const std::vector<long long> &words, size_t at);

/* Messages sent and received by this rank so far. */
long long wire_messages(void);

#endif
