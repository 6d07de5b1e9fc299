// velta: the VELTA module on the command line.
#include <QCoreApplication>
#include <QStandardPaths>
#include <iostream>

#include "Cli.h"
#include "Platform.h"
#include "Running.h"
#include "Session.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    cli::InstallSignalHandlers();
    cli::SetUpConsoleOutput();
    toolkit::MarkRunning();
    cli::SetOwedDir(
        (QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + "/velta")
            .toStdString());
    return cli::Run(cli::CommandArguments(argc, argv), cli::Io{std::cout, std::cerr, std::cin});
}
