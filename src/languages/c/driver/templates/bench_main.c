static double timed(void (*pass)(void), void (*named)(void), int calls, const char *name) {
    named();
    zelvane_announce("-\t");
    zelvane_announce(name);
    zelvane_announce("\n");
    double start = now_ns();
    long passes = 0;
    double elapsed = 0;
    do {
        pass();
        passes += 1;
        elapsed = now_ns() - start;
    } while (elapsed < {{zelvane:min_ms}} * 1e6);
    return elapsed / ((double)passes * calls);
}

int main(int argc, char **argv) {
    if (argc < 2) return 2;
    FILE *out = fopen(argv[1], "w");
    if (out == NULL) {
        perror(argv[1]);
        return 1;
    }
    const char *announced = getenv("ZELVANE_BENCH_CASES");
    if (announced != NULL && announced[0] != '\0') zelvane_announced = open(announced, O_WRONLY | O_APPEND);
    const char *progress = getenv("ZELVANE_PROGRESS");
    if (progress != NULL && progress[0] != '\0') zelvane_progress = fopen(progress, "a");
    zelvane_advance({{zelvane:untimed}}, {{zelvane:total}});
    fputs("{", out);
