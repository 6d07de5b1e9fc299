// velta: the VELTA module on the command line.
#include <iostream>

#include "Cli.h"
#include "Paths.h"
#include "Platform.h"
#include "Running.h"
#include "Session.h"

// No QCoreApplication: no command needs its event loop, and making one costs every run (the
// locale files, the event dispatcher) on top of a read of a few milliseconds.
int main(int argc, char** argv) {
    cli::InstallSignalHandlers();
    cli::SetUpConsoleOutput();
    toolkit::MarkRunning();
    cli::SetOwedDir(toolkit::CacheFolder() + "/velta");
    return cli::Run(cli::CommandArguments(argc, argv), cli::Io{std::cout, std::cerr, std::cin});
}
