// Counts the instructions a program runs, by stepping it one instruction at
// a time under ptrace: for a kernel that valgrind cannot run (it has no
// AVX-512), and so counts nothing. Slow, about a million steps a second: give
// it small inputs, and take the difference of two to leave out what a run
// costs before and after its lines. It follows one thread only.
//
//   count_steps PROGRAM [ARG...]    prints "N instructions" on standard error

#include <stdio.h>
#include <stdlib.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2) {
        fprintf(stderr, "usage: count_steps PROGRAM [ARG...]\n");
        return 2;
    }
    const pid_t child = fork();
    if (child == 0) {
        ptrace(PTRACE_TRACEME, 0, NULL, NULL);
        execvp(argv[1], argv + 1);
        perror(argv[1]);
        _exit(127);
    }
    int status;
    unsigned long long steps = 0;
    waitpid(child, &status, 0);  // stopped at the exec
    while (WIFSTOPPED(status)) {
        if (ptrace(PTRACE_SINGLESTEP, child, NULL, NULL) != 0) {
            perror("ptrace");
            return 1;
        }
        waitpid(child, &status, 0);
        ++steps;
    }
    fprintf(stderr, "%llu instructions\n", steps);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
