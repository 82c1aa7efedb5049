// Counts the instructions a program runs, by stepping it one instruction at
// a time under ptrace: for a kernel that valgrind cannot run (it has no
// AVX-512), and so counts nothing. Slow, about a million steps a second: give
// it small inputs, and take the difference of two to leave out what a run
// costs before and after its lines. It follows one thread only.
//
//   count_steps PROGRAM [ARG...]    prints "N instructions" on standard error
//   count_steps --marked PROGRAM [ARG...]
//       counts only from the first SIGUSR1 the program's first thread is
//       sent to the second, and lets it run at full speed around them: for a
//       program whose start costs far more than its work (Python's does).
//       The two signals are taken away; any other goes on as it came.

#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    const int marked = argc > 1 && strcmp(argv[1], "--marked") == 0;
    char** program = argv + 1 + marked;
    if (argc < 2 + marked) {
        fprintf(stderr, "usage: count_steps [--marked] PROGRAM [ARG...]\n");
        return 2;
    }
    const pid_t child = fork();
    if (child == 0) {
        ptrace(PTRACE_TRACEME, 0, NULL, NULL);
        execvp(program[0], program);
        perror(program[0]);
        _exit(127);
    }
    int status;
    unsigned long long steps = 0;
    int marks = 0;
    waitpid(child, &status, 0);  // stopped at the exec
    int stepping = !marked;
    while (WIFSTOPPED(status)) {
        const int sig = WSTOPSIG(status);
        int pass = 0;  // the signal the child goes on with
        if (stepping && sig == SIGTRAP) {
            ++steps;
        } else if (marked && sig == SIGUSR1) {
            ++marks;
            stepping = marks == 1;
        } else if (sig != SIGTRAP) {
            pass = sig;
        }
        if (ptrace(stepping ? PTRACE_SINGLESTEP : PTRACE_CONT, child, NULL,
                   (void*)(long)pass) != 0) {
            perror("ptrace");
            return 1;
        }
        waitpid(child, &status, 0);
    }
    if (marked && marks != 2) {
        fprintf(stderr, "count_steps: %s sent itself SIGUSR1 %d times, not twice\n", program[0],
                marks);
        return 1;
    }
    fprintf(stderr, "%llu instructions\n", steps);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
