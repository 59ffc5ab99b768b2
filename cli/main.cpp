// The wendle program. Its status is the process's exit status, of which the
// system keeps the low eight bits.

#include <cstdio>

#include "wendle.h"

int main(int argc, char **argv) {
    // Each line reaches standard output as it is printed, also when that is
    // a file or a pipe: a run ended by a signal never flushes the C
    // library's buffer, and its lines would be lost.
    (void)std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
    return wendle_main(argc, argv);
}
