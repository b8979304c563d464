/* The floor of batch_bench: the least a batch of runs can cost, one program
 * started COUNT times in one prepared folder, one after the other, with its
 * streams on /dev/null and nothing copied or collected.
 *   batch_floor PROGRAM FOLDER COUNT */
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

int main(int argc, char **argv) {
    if (argc != 4 || chdir(argv[2]) != 0) return 2;
    long count = atol(argv[3]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char *arguments[] = {argv[1], NULL};
    for (long i = 0; i < count; ++i) {
        pid_t child;
        int status;
        if (posix_spawn(&child, argv[1], &actions, NULL, arguments, environ) != 0) return 1;
        if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return 1;
    }
    return 0;
}
