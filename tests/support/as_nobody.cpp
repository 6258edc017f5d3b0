/*
 * Forks a child that drops to nobody, runs the work there and sends the returned string back
 * through a pipe, with exit code 2 for a refused identity and 3 for a failed write.
 */
#include "tests/support/as_nobody.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

bool BecomeNobody(const std::vector<gid_t>& groups) {
    // The user id goes last: once root is given up, setgroups and setgid would be refused.
    return ::setgroups(groups.size(), groups.data()) == 0 && ::setgid(kNobody) == 0 &&
           ::setuid(kNobody) == 0;
}

bool NobodyRun::succeeded() const {
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

NobodyRun RunAsNobody(const std::vector<gid_t>& groups, const std::function<std::string()>& work) {
    NobodyRun run;
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) return run;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        if (!BecomeNobody(groups)) ::_exit(2);
        const std::string out = work();
        std::size_t written = 0;
        while (written < out.size()) {
            const ssize_t n = ::write(pipeEnds[1], out.data() + written, out.size() - written);
            if (n <= 0) ::_exit(3);
            written += static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    if (child < 0) {
        ::close(pipeEnds[0]);
        return run;
    }
    char chunk[4096];
    ssize_t got;
    // Drained before waitpid, since a child whose output overfills the pipe blocks in write until
    // someone reads.
    while ((got = ::read(pipeEnds[0], chunk, sizeof chunk)) > 0)
        run.output.append(chunk, static_cast<std::size_t>(got));
    ::close(pipeEnds[0]);
    ::waitpid(child, &run.status, 0);
    return run;
}
