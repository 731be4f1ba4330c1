static double timed(void (*pass)(void), int calls) {
    pass();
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
    const char *progress = getenv("ZELVANE_PROGRESS");
    if (progress != NULL && progress[0] != '\0') zelvane_progress = fopen(progress, "a");
    zelvane_advance({{zelvane:untimed}}, {{zelvane:total}});
    fputs("{", out);
