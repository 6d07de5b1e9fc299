// velta-ser2net DEVICE raw|rfc2217 DIR: ser2net (tools/Ser2net) in front of DEVICE for tests
// in another process, the Windows tests under Wine. Writes the "Ports" entry that reaches it
// to DIR/entry; a file DIR/server-stop stops the server and DIR/server-start starts it again
// on the same port, each removed once done. Ends on SIGINT or SIGTERM.
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>

#include "Ser2net.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) {
    g_stop = 1;
}

bool Asked(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 || (std::string(argv[2]) != "raw" && std::string(argv[2]) != "rfc2217")) {
        std::fprintf(stderr, "usage: velta-ser2net DEVICE raw|rfc2217 DIR\n");
        return 2;
    }
    const std::string dir = argv[3];
    Ser2net server(argv[1],
                   std::string(argv[2]) == "raw" ? Ser2net::Kind::Raw : Ser2net::Kind::Rfc2217);
    std::string error;
    if (!server.Start(&error)) {
        std::fprintf(stderr, "velta-ser2net: %s\n", error.c_str());
        return 1;
    }
    {
        std::ofstream(dir + "/entry.tmp") << server.Entry() << "\n";
        std::rename((dir + "/entry.tmp").c_str(), (dir + "/entry").c_str());
    }
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    while (!g_stop) {
        // Removed only once done: the test waits for the file to go.
        if (Asked(dir + "/server-stop")) {
            server.Stop();
            std::remove((dir + "/server-stop").c_str());
        }
        if (Asked(dir + "/server-start")) {
            if (!server.Start(&error))
                std::fprintf(stderr, "velta-ser2net: %s\n", error.c_str());
            std::remove((dir + "/server-start").c_str());
        }
        usleep(20000);
    }
    return 0;
}
