// velta.exe on Windows: Ctrl-C and Ctrl-Break end a run, again and again, and never the
// program, although the C runtime sets a signal back to its default before each call.
#include <gtest/gtest.h>

#include <csignal>

#include "Cli.h"

TEST(CtrlHandler, EverySignalEndsTheRunNotTheProgram) {
    cli::InstallSignalHandlers();
    EXPECT_FALSE(cli::Interrupted());
    std::raise(SIGINT);
    EXPECT_TRUE(cli::Interrupted());
    // Without the handler armed again, each of these would end the program here.
    std::raise(SIGINT);
    std::raise(SIGBREAK);
    std::raise(SIGTERM);
    std::raise(SIGBREAK);
    EXPECT_TRUE(cli::Interrupted());
}
