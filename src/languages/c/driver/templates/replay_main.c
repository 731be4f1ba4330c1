
#ifdef ZV_COVERAGE
extern void __gcov_dump(void);
#endif

static double zv_now_ms(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (double)ts.tv_sec * 1e3 + (double)ts.tv_nsec / 1e6;
}

/* Runs case `index` in a child process and writes one line for it to `out`: "<index> ok
   <tokens>", "<index> signal <n>", "<index> exit <code>", "<index> ended" (the child left
   without finishing its line) or "<index> timeout" (the child was killed). */
static int zv_run(FILE *out, int index, double timeout_ms) {
    int fds[2];
    if (pipe(fds) != 0) {
        perror("pipe");
        return 1;
    }
    fflush(out);
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) {
        perror("fork");
        return 1;
    }
    if (pid == 0) {
        /* The case gets a process group of its own, so that whatever it starts ends with it. */
        setpgid(0, 0);
        close(fds[0]);
        FILE *f = fdopen(fds[1], "w");
        if (f == NULL) _exit(3);
        zv_cases[index](f);
        fputc('\n', f);
        fflush(f);
        fflush(stdout);
#ifdef ZV_COVERAGE
        /* A guided run keeps each case's counters apart, in a folder of the case's own. */
        const char *guided = getenv("ZV_GUIDED");
        if (guided != NULL) {
            char prefix[4096];
            snprintf(prefix, sizeof prefix, "%s/%d", guided, index);
            setenv("GCOV_PREFIX", prefix, 1);
        }
        /* _exit skips the coverage counters' own save at exit. */
        __gcov_dump();
#endif
        _exit(0);
    }
    setpgid(pid, pid);
    close(fds[1]);
    size_t size = 0, capacity = 256;
    char *text = malloc(capacity);
    if (text == NULL) return 1;
    double deadline = zv_now_ms() + timeout_ms;
    bool timed_out = false;
    for (;;) {
        double left = deadline - zv_now_ms();
        if (left <= 0) {
            timed_out = true;
            break;
        }
        struct pollfd watch = {fds[0], POLLIN, 0};
        int ready = poll(&watch, 1, left > 1e6 ? 1000000 : (int)left + 1);
        if (ready < 0) continue;
        if (ready == 0) continue;
        if (size + 1 >= capacity) {
            capacity *= 2;
            char *grown = realloc(text, capacity);
            if (grown == NULL) {
                free(text);
                return 1;
            }
            text = grown;
        }
        ssize_t got = read(fds[0], text + size, capacity - size - 1);
        if (got <= 0) break;
        size += (size_t)got;
    }
    close(fds[0]);
    int status = 0;
    if (timed_out) kill(-pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    /* Processes the case started and left running end with it. */
    kill(-pid, SIGKILL);
    text[size] = '\0';
    if (timed_out)
        fprintf(out, "%d timeout\n", index);
    else if (WIFSIGNALED(status))
        fprintf(out, "%d signal %d\n", index, WTERMSIG(status));
    else if (WEXITSTATUS(status) != 0)
        fprintf(out, "%d exit %d\n", index, WEXITSTATUS(status));
    else if (size == 0 || text[size - 1] != '\n' || memchr(text, '\n', size) != text + size - 1)
        fprintf(out, "%d ended\n", index);
    else
        fprintf(out, "%d ok%s", index, text);
    free(text);
    return 0;
}

int main(int argc, char **argv) {
    if (argc < 3) return 2;
    FILE *out = fopen(argv[1], "w");
    if (out == NULL) {
        perror(argv[1]);
        return 1;
    }
    double timeout_ms = atof(argv[2]);
    for (int i = 0; i < zv_count; i++) {
        if (zv_cases[i] == NULL) continue;
        if (zv_run(out, i, timeout_ms) != 0) return 1;
    }
    return fclose(out) == 0 ? 0 : 1;
}
