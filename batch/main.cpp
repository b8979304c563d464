/*
 * Hands the command line to batch_run and makes its result the exit status of the process.
 */
#include "batch/batch_run.h"

int main(int argc, char **argv) {
    return batch::batch_run(argc, argv);
}
