/*
 * Prints the source position, the condition's text and a printf-style message to stderr before it
 * aborts.
 */
#pragma once
// Shared by the fuzz targets: a broken invariant aborts, so libFuzzer keeps the input.

#include <cstdio>
#include <cstdlib>

// The do-while makes this one statement, usable in an unbraced if. A format string must follow
// cond; its arguments are evaluated only on failure.
#define FUZZ_CHECK(cond, ...)                                                                   \
    do {                                                                                        \
        if (!(cond)) {                                                                          \
            std::fprintf(stderr, "%s:%d: invariant failed: %s\n  ", __FILE__, __LINE__, #cond); \
            std::fprintf(stderr, __VA_ARGS__);                                                  \
            std::fprintf(stderr, "\n");                                                         \
            std::abort();                                                                       \
        }                                                                                       \
    } while (0)
