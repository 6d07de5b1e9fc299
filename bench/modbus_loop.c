/* A plain libmodbus master in a loop, the reference beside the command line's figures: what a
 * small C program on the same library and line achieves.
 *
 * Usage: bench_modbus_loop PATH BAUD one|all ROUNDS [FIRST-LAST]
 *   one: register 0 of each station per round; all: each station's four runs of registers
 *   (0x00-0x09, 0x0B, 0x0E-0x10, 0x21) per round. Stations FIRST..LAST (default 1-1).
 * Prints one line: "rounds N failed F median_ms M per_s R" (per_s: rounds a second over the
 * whole loop, the first round included). */
#include <errno.h>
#include <modbus.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double now_ms(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

static int by_value(const void* a, const void* b) {
    const double x = *(const double*)a, y = *(const double*)b;
    return (x > y) - (x < y);
}

int main(int argc, char** argv) {
    if (argc < 5) {
        fprintf(stderr, "usage: %s PATH BAUD one|all ROUNDS [FIRST-LAST]\n", argv[0]);
        return 2;
    }
    const int baud = atoi(argv[2]);
    const int all = strcmp(argv[3], "all") == 0;
    const int rounds = atoi(argv[4]);
    int first = 1, last = 1;
    if (argc > 5 && sscanf(argv[5], "%d-%d", &first, &last) < 2)
        last = first;
    if (rounds < 1 || first < 1 || last < first || last > 247) {
        fprintf(stderr, "%s: bad rounds or stations\n", argv[0]);
        return 2;
    }
    modbus_t* ctx = modbus_new_rtu(argv[1], baud, 'N', 8, 1);
    if (!ctx || modbus_connect(ctx) != 0) {
        fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], modbus_strerror(errno));
        return 1;
    }
    modbus_set_response_timeout(ctx, 1, 0);
    static const int runs[4][2] = {{0x00, 10}, {0x0B, 1}, {0x0E, 3}, {0x21, 1}};
    double* took = malloc(sizeof(double) * (size_t)rounds);
    int failed = 0;
    const double start = now_ms();
    for (int r = 0; r < rounds; ++r) {
        const double t0 = now_ms();
        for (int s = first; s <= last; ++s) {
            modbus_set_slave(ctx, s);
            uint16_t regs[10];
            for (int k = 0; k < (all ? 4 : 1); ++k) {
                const int count = all ? runs[k][1] : 1;
                if (modbus_read_registers(ctx, runs[k][0], count, regs) != count)
                    ++failed;
            }
        }
        took[r] = now_ms() - t0;
    }
    const double total = now_ms() - start;
    qsort(took, (size_t)rounds, sizeof(double), by_value);
    printf("rounds %d failed %d median_ms %.3f per_s %.2f\n", rounds, failed, took[rounds / 2],
           rounds * 1000.0 / total);
    free(took);
    modbus_close(ctx);
    modbus_free(ctx);
    return failed ? 1 : 0;
}
