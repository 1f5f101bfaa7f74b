/* program_runner.h -- whole-program runs for tests: a scratch folder, a
   command run through the shell with its standard output captured, and
   the text it leaves. */
#ifndef PROGRAM_RUNNER_H
#define PROGRAM_RUNNER_H

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

/* A private folder for instance and result files, removed at the end. */
struct scratch_dir {
    std::string path;
    scratch_dir()
    {
        char t[] = "/tmp/program_runner_XXXXXX";
        if (!mkdtemp(t))
            abort();
        path = t;
    }
    ~scratch_dir() { (void)!system(("rm -rf '" + path + "'").c_str()); }
    scratch_dir(const scratch_dir &) = delete;
    scratch_dir &operator=(const scratch_dir &) = delete;
};

/* text as one word of a shell command. */
inline std::string shell_word(const std::string &text)
{
    std::string w = "'";
    for (char c : text)
        w += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return w + "'";
}

struct run_result {
    std::string out; /* standard output */
    int status;      /* exit status, -1 when killed by a signal */
};

/* cmd (a shell command) with standard input from /dev/null; standard error
   is discarded. */
inline run_result run_command(const std::string &cmd)
{
    FILE *p = popen((cmd + " </dev/null 2>/dev/null").c_str(), "r");
    if (!p)
        abort();
    run_result r;
    char buf[65536];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, p)) > 0)
        r.out.append(buf, got);
    int ws = pclose(p);
    r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : -1;
    return r;
}

/* The whole file, or "" when it cannot be read. */
inline std::string read_file(const std::string &path)
{
    std::string text;
    FILE *f = fopen(path.c_str(), "r");
    if (!f)
        return text;
    char buf[4096];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, f)) > 0)
        text.append(buf, got);
    fclose(f);
    return text;
}

inline std::vector<std::string> lines_of(const std::string &s)
{
    std::vector<std::string> lines;
    std::istringstream in(s);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

inline bool starts(const std::string &s, const char *prefix) { return s.compare(0, strlen(prefix), prefix) == 0; }

#endif
