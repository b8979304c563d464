/* The floor of batch_bench: the least a batch of runs can cost. Without
 * INPUTS, one program started COUNT times in one prepared folder, one after
 * the other, with its streams on /dev/null and nothing copied or collected.
 * With INPUTS, each run as a runner must at least do it: a fresh folder
 * under $TMPDIR, the input INPUTS/I.in copied in as train.in, the program
 * started there, the copy, its output and the folder removed.
 *   batch_floor PROGRAM FOLDER COUNT [INPUTS] */
#define _GNU_SOURCE /* posix_spawn_file_actions_addchdir_np */
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

static int copy(const char *from, const char *to) {
    char piece[65536];
    int in = open(from, O_RDONLY), out = open(to, O_WRONLY | O_CREAT | O_EXCL, 0600);
    ssize_t n = 0;
    int good = in >= 0 && out >= 0;
    while (good && (n = read(in, piece, sizeof piece)) > 0) good = write(out, piece, (size_t)n) == n;
    good = good && n == 0;
    if (in >= 0) close(in);
    if (out >= 0 && close(out) != 0) good = 0;
    return good;
}

static int run(const char *program, posix_spawn_file_actions_t *actions) {
    char *arguments[] = {(char *)program, NULL};
    pid_t child;
    int status;
    if (posix_spawn(&child, program, actions, NULL, arguments, environ) != 0) return 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

static void streams(posix_spawn_file_actions_t *actions) {
    posix_spawn_file_actions_init(actions);
    posix_spawn_file_actions_addopen(actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(actions, 2, "/dev/null", O_WRONLY, 0);
}

static int fresh_folder_runs(const char *program, long count, const char *inputs) {
    const char *tmpdir = getenv("TMPDIR");
    char folder[4096], from[4096], to[4200];
    for (long i = 1; i <= count; ++i) {
        snprintf(folder, sizeof folder, "%s/floor-XXXXXX", tmpdir != NULL && *tmpdir != '\0' ? tmpdir : "/tmp");
        if (mkdtemp(folder) == NULL) return 1;
        snprintf(from, sizeof from, "%s/%ld.in", inputs, i);
        snprintf(to, sizeof to, "%s/train.in", folder);
        posix_spawn_file_actions_t actions;
        streams(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, folder);
        int good = copy(from, to) && run(program, &actions);
        posix_spawn_file_actions_destroy(&actions);
        unlink(to);
        snprintf(to, sizeof to, "%s/train.out", folder);
        unlink(to);
        if (rmdir(folder) != 0 || !good) return 1;
    }
    return 0;
}

int main(int argc, char **argv) {
    if ((argc != 4 && argc != 5) || chdir(argv[2]) != 0) return 2;
    long count = atol(argv[3]);
    if (argc == 5) return fresh_folder_runs(argv[1], count, argv[4]);
    posix_spawn_file_actions_t actions;
    streams(&actions);
    for (long i = 0; i < count; ++i)
        if (!run(argv[1], &actions)) return 1;
    return 0;
}
