/* mpi_wire.cpp -- sending and polling (mpi_wire.h). */
#include "mpi_wire.h"

#include <list>

// Moves arrays of 64-bit integers between ranks, either blocking or by parking the buffer in a
// list until MPI has finished with it. Posted sends are let go only when the caller runs
// wire_progress or wire_drain. The counter and the list have no lock, so one thread per rank may
// call in.
static long long counted;

struct posted {
    MPI_Request req;
    std::vector<long long> words;
};
static std::list<posted> in_flight;

void wire_send(int dest, int tag, const std::vector<long long> &words)
{
    MPI_Send(words.data(), (int)words.size(), MPI_LONG_LONG, dest, tag, MPI_COMM_WORLD);
    counted++;
}

void wire_post(int dest, int tag, std::vector<long long> &&words)
{
    // Stored before MPI_Isend, so the pointer MPI keeps is to a buffer that outlives this call.
    in_flight.push_back(posted{MPI_REQUEST_NULL, std::move(words)});
    posted &p = in_flight.back();
    MPI_Isend(p.words.data(), (int)p.words.size(), MPI_LONG_LONG, dest, tag, MPI_COMM_WORLD, &p.req);
    counted++;
}

void wire_progress(void)
{
    for (auto it = in_flight.begin(); it != in_flight.end();) {
        int done = 0;
        MPI_Test(&it->req, &done, MPI_STATUS_IGNORE);
        it = done ? in_flight.erase(it) : std::next(it);
    }
}

void wire_drain(void)
{
    for (posted &p : in_flight)
        MPI_Wait(&p.req, MPI_STATUS_IGNORE);
    in_flight.clear();
}

bool wire_poll(int source, int *from, int *tag, std::vector<long long> *words)
{
    int flag = 0;
    MPI_Status s;
    MPI_Iprobe(source, MPI_ANY_TAG, MPI_COMM_WORLD, &flag, &s);
    if (!flag)
        return false;
    int count = 0;
    MPI_Get_count(&s, MPI_LONG_LONG, &count);
    // Sized from the probe, so the receive cannot truncate; s also names the sender and tag to
    // match.
    words->resize((size_t)count);
    MPI_Recv(words->data(), count, MPI_LONG_LONG, s.MPI_SOURCE, s.MPI_TAG, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    *from = s.MPI_SOURCE;
    *tag = s.MPI_TAG;
    counted++;
    return true;
}

void wire_put_text(const std::string &text, std::vector<long long> *words)
{
    words->push_back((long long)text.size());
    // Unsigned, so byte 0xE9 travels as 233, not as a negative word.
    for (unsigned char c : text)
        words->push_back(c);
}

std::string wire_get_text(const std::vector<long long> &words, size_t at)
{
    std::string t;
    if (at >= words.size())
        return t;
    size_t len = (size_t)words[at];
    // Bounded by both lengths: {1, 5, 'a', 'b'} read at 1 gives "ab".
    for (size_t k = at + 1; k < words.size() && t.size() < len; k++)
        t.push_back((char)words[k]);
    return t;
}

long long wire_messages(void) { return counted; }
