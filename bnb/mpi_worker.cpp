/* mpi_worker.cpp -- a rank's loop: take a piece of work, explore it on
   this rank's threads for its budget, hand back what is left (mpi_run.h).

   The main thread only talks to rank 0 (MPI_THREAD_FUNNELED): it polls for
   messages every millisecond while a second thread runs the piece
   (task_run: bnb_run's threads), passes incumbents both ways (a better
   value from rank 0 lowers this rank's at once; one found here is sent at
   once) and stops the piece on PREEMPT, QUIT or a signal. */
#include "mpi_worker.h"

#include "checkpoint.h"
#include "mpi_wire.h"
#include "remote.h"
#include "solve_run.h"

#include <atomic>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>

static bnb_state *running;

/* mpirun passes SIGTERM and SIGINT to every rank: this rank then hands back
   its piece at once and waits for rank 0, which saves the state. */
static void on_signal(int)
{
    if (running)
        running->stop = 1;
}

/* Sends this rank's incumbent when one of its threads improved it. */
static void send_improvement(bnb_state *st)
{
    if (!st->improved.exchange(0))
        return;
    std::vector<long long> w;
    {
        std::lock_guard<std::mutex> g(st->inc.lock);
        if (st->inc.perm.empty())
            return;
        w.push_back(st->inc.value.load());
        w.insert(w.end(), st->inc.perm.begin(), st->inc.perm.end());
    }
    wire_send(0, TAG_INCUMBENT, w);
}

static void send_result(bnb_state *st, long long task, const task_result &r)
{
    int n = st->prob.n;
    std::vector<long long> w = {task, (long long)(r.seconds * 1e6), r.done ? 1 : 0};
    pack_stats(r.stats, n, &w);
    pack_nodes(r.left, n, &w);
    wire_send(0, TAG_RESULT, w);
}

/* Waits for QUIT after a failure, so that rank 0 can say what failed. */
static int wait_quit(void)
{
    std::vector<long long> w;
    int from = 0, tag = 0;
    for (;;) {
        if (wire_poll(0, &from, &tag, &w) && tag == TAG_QUIT)
            return 2;
        usleep(1000);
    }
}

int mpi_work(const char *prog, const solve_args &a, int rank)
{
    (void)rank;
    solve_setup s;
    char err[1024];
    std::vector<long long> w;
    if (solve_load_instance(prog, a.instance, &s, err, sizeof err) != 0) {
        w = {1};
        wire_put_text(err, &w);
        wire_send(0, TAG_HELLO, w);
        return wait_quit();
    }
    bnb_settings set = solve_settings(a);
    set.estimate_sample = 0;
    bnb_state st;
    bnb_init(&st, s.pb, &set);
    w = {0, (long long)strtoull(instance_hash(s.pb).c_str(), nullptr, 16)};
    wire_send(0, TAG_HELLO, w);

    running = &st;
    struct sigaction sa;
    memset(&sa, 0, sizeof sa);
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    int n = s.pb.n;
    std::thread th;
    std::atomic<int> finished{0};
    bool busy = false;
    long long task = -1;
    task_result result;
    for (;;) {
        int from = 0, tag = 0;
        bool acted = false;
        while (wire_poll(0, &from, &tag, &w)) {
            acted = true;
            if (tag == TAG_QUIT) {
                if (busy) {
                    st.stop = 1;
                    th.join();
                }
                running = nullptr;
                return 0;
            }
            if (tag == TAG_INCUMBENT && !w.empty())
                offer_value(&st, w[0]);
            else if (tag == TAG_PREEMPT && !w.empty() && busy && w[0] == task)
                st.stop = 1;
            else if (tag == TAG_TASK && !busy && w.size() >= 4) {
                std::vector<bnb_node> nodes;
                size_t at = 4;
                if (unpack_nodes(w.data(), w.size(), &at, n, &nodes) != 0)
                    abort(); /* not a message of this program: MPI ends the job */
                task = w[0];
                double budget = (double)w[1] * 1e-6;
                long long node_limit = w[2];
                offer_value(&st, w[3]);
                st.stop = 0; /* before the thread starts: a PREEMPT from now on is seen */
                finished = 0;
                busy = true;
                th = std::thread(
                    [&st, &finished, &result, budget, node_limit](std::vector<bnb_node> &&x) {
                        task_run(&st, std::move(x), budget, node_limit, &result);
                        finished = 1;
                    },
                    std::move(nodes));
            }
        }
        send_improvement(&st);
        if (busy && finished.load()) {
            th.join();
            busy = false;
            send_improvement(&st); /* before the result: rank 0 prunes with it */
            send_result(&st, task, result);
            result = task_result();
            acted = true;
        }
        if (!acted)
            usleep(1000);
    }
}
