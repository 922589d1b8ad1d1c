/* A tiny Windows console program that the windows test stage runs through
   run.sh, to show that the runner passes arguments, standard input and
   output and the exit code through, and that what qemu gets wrong works:
   several threads at once, each seeing its own thread block and thread-local
   storage, and an access violation caught as one.

     runner_check.exe EXIT_CODE THREADS [--stdin]

   Prints its arguments, with --stdin the first line of standard input, then
   "threads: N ok" and "access violation: caught", and exits with EXIT_CODE;
   any check that fails is one line on standard error and exit status 99. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

enum { MAX_THREADS = 64, ROUNDS = 2000, FAILED = 99 };

struct worker {
    DWORD expected_id;
    DWORD seen_id;
    LONG mismatches;
    unsigned long sum;
};

static DWORD tls_slot;

static DWORD WINAPI work(void *argument)
{
    struct worker *worker = (struct worker *)argument;
    int round;
    TlsSetValue(tls_slot, worker);
    worker->seen_id = GetCurrentThreadId();
    for (round = 0; round < ROUNDS; ++round) {
        /* Both come through %fs: another thread's descriptor shows here. */
        if (TlsGetValue(tls_slot) != worker || GetCurrentThreadId() != worker->seen_id) worker->mismatches++;
        worker->sum += (unsigned long)round;
        if (round % 100 == 0) Sleep(0);
    }
    return 0;
}

static int run_threads(int count)
{
    HANDLE handles[MAX_THREADS];
    struct worker workers[MAX_THREADS];
    const unsigned long expected_sum = (unsigned long)ROUNDS * (ROUNDS - 1) / 2;
    int i, ok = 1;
    memset(workers, 0, sizeof workers);
    for (i = 0; i < count; ++i) {
        handles[i] = CreateThread(NULL, 0, work, &workers[i], 0, &workers[i].expected_id);
        if (handles[i] == NULL) {
            fprintf(stderr, "runner check: CreateThread failed (%lu)\n", GetLastError());
            return 0;
        }
    }
    if (WaitForMultipleObjects((DWORD)count, handles, TRUE, 120000) != WAIT_OBJECT_0) {
        fprintf(stderr, "runner check: the threads did not finish\n");
        return 0;
    }
    for (i = 0; i < count; ++i) {
        CloseHandle(handles[i]);
        if (workers[i].seen_id != workers[i].expected_id || workers[i].mismatches != 0 ||
            workers[i].sum != expected_sum) {
            fprintf(stderr, "runner check: thread %d saw id %lu (expected %lu), %ld mismatches, sum %lu\n", i,
                    workers[i].seen_id, workers[i].expected_id, workers[i].mismatches, workers[i].sum);
            ok = 0;
        }
    }
    return ok;
}

int main(int argc, char **argv)
{
    int exit_code, threads, i;
    if (argc < 3 || argc > 4 || (argc == 4 && strcmp(argv[3], "--stdin") != 0)) {
        fprintf(stderr, "usage: runner_check EXIT_CODE THREADS [--stdin]\n");
        return 2;
    }
    exit_code = atoi(argv[1]);
    threads = atoi(argv[2]);
    if (threads < 1 || threads > MAX_THREADS) threads = 1;

    printf("arguments:");
    for (i = 1; i < argc; ++i) printf(" %s", argv[i]);
    printf("\n");
    if (argc == 4) {
        char line[256];
        if (fgets(line, sizeof line, stdin) == NULL) line[0] = '\0';
        line[strcspn(line, "\r\n")] = '\0';
        printf("stdin: %s\n", line);
    }

    tls_slot = TlsAlloc();
    if (tls_slot == TLS_OUT_OF_INDEXES || !run_threads(threads)) return FAILED;
    printf("threads: %d ok\n", threads);

    /* IsBadReadPtr reads the address inside an exception handler that only
       catches an access violation: reported as anything else, it crashes. */
    if (!IsBadReadPtr((const void *)16, 4)) {
        fprintf(stderr, "runner check: reading address 16 did not fault\n");
        return FAILED;
    }
    printf("access violation: caught\n");
    fflush(stdout);
    return exit_code;
}
