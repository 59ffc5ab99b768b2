// The wendle program. Its status is the process's exit status, of which the
// system keeps the low eight bits.

#include "wendle.h"

int main(int argc, char **argv) {
    return wendle_main(argc, argv);
}
