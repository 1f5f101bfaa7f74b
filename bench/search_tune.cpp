/* search_tune -- the search's constants side by side: each setting runs on
   each instance with each seed for the same time, and prints the mean gap
   to the reference value.

       search_tune SECONDS SEEDS 'name=value,...' [more settings] -- NAME=VALUE.dat ...

   A setting names fields of search_settings (tenure_lo, tenure_hi,
   longterm, phase, strength_lo, strength_hi, strength_step, exchange,
   threads); an instance is a QAPLIB file and its reference value, as in
   /path/tai50a.dat=4938796.  Runs one at a time (time them on an idle
   machine). */
#include "fd.h"
#include "search.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

static bool apply(search_settings *s, const std::string &choice)
{
    size_t at = 0;
    while (at < choice.size()) {
        size_t comma = choice.find(',', at);
        std::string kv = choice.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        at = comma == std::string::npos ? choice.size() : comma + 1;
        if (kv.empty())
            continue;
        size_t eq = kv.find('=');
        if (eq == std::string::npos)
            return false;
        std::string k = kv.substr(0, eq);
        double v = atof(kv.c_str() + eq + 1);
        if (k == "tenure_lo")
            s->tenure_lo = v;
        else if (k == "tenure_hi")
            s->tenure_hi = v;
        else if (k == "longterm")
            s->longterm = v;
        else if (k == "phase")
            s->phase = v;
        else if (k == "strength_lo")
            s->strength_lo = v;
        else if (k == "strength_hi")
            s->strength_hi = v;
        else if (k == "strength_step")
            s->strength_step = v;
        else if (k == "exchange")
            s->exchange = v;
        else if (k == "threads")
            s->threads = (int)v;
        else
            return false;
    }
    return true;
}

int main(int argc, char **argv)
{
    if (argc < 5) {
        fprintf(stderr, "usage: search_tune SECONDS SEEDS SETTING... -- FILE=VALUE...\n");
        return 2;
    }
    double seconds = atof(argv[1]);
    int seeds = atoi(argv[2]);
    int a = 3;
    std::vector<std::string> choices;
    for (; a < argc && strcmp(argv[a], "--"); a++)
        choices.push_back(argv[a]);
    for (a++; a < argc; a++) {
        std::string arg = argv[a];
        size_t eq = arg.rfind('=');
        std::string path = arg.substr(0, eq);
        double ref = atof(arg.c_str() + eq + 1);
        fd_instance fd;
        qap_instance four;
        int form;
        char err[512];
        if (read_problem(path.c_str(), &fd, &four, &form, err, sizeof err) != 0 || form != QAP_FORM_QAPLIB) {
            fprintf(stderr, "%s\n", err);
            return 2;
        }
        search_problem pr = search_problem_fd(&fd);
        for (const std::string &choice : choices) {
            search_settings s = search_default_settings;
            if (!apply(&s, choice)) {
                fprintf(stderr, "bad setting %s\n", choice.c_str());
                return 2;
            }
            s.time_limit = seconds;
            s.has_target = true;
            s.target = ref;
            double sum = 0, worst = 0, t = 0;
            int hits = 0;
            for (int k = 1; k <= seeds; k++) {
                s.seed = (uint64_t)k;
                search_result res;
                search_run(&pr, &s, &res);
                double gap = (res.value - ref) * 100 / ref;
                sum += gap;
                worst = std::max(worst, gap);
                hits += res.status == SEARCH_TARGET;
                t += res.best_seconds;
            }
            printf("%-10s %-60s mean %.3f %%  worst %.3f %%  hits %d/%d  mean s to best %.2f\n",
                   path.substr(path.rfind('/') + 1).c_str(), choice.c_str(), sum / seeds, worst, hits, seeds, t / seeds);
            fflush(stdout);
        }
    }
    return 0;
}
