// A stand-in network printer for the print tests: listens on a free loopback TCP
// port (written to FOLDER/port) and keeps what each connection sends in
// FOLDER/job-N, renamed there from job-N.part once the sender has closed.
//   socket_printer FOLDER
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: socket_printer FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (listener < 0 ||
        bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 4) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("socket_printer");
        return 1;
    }
    std::ofstream(folder + "/port.part") << ntohs(address.sin_port) << "\n";
    std::rename((folder + "/port.part").c_str(), (folder + "/port").c_str());
    for (int job = 1;; ++job) {
        const int connection = accept(listener, nullptr, nullptr);
        if (connection < 0) return 1;
        const std::string name = folder + "/job-" + std::to_string(job);
        {
            std::ofstream out(name + ".part", std::ios::binary);
            char buffer[65536];
            for (ssize_t got; (got = read(connection, buffer, sizeof buffer)) > 0;)
                out.write(buffer, got);
        }
        close(connection);
        std::rename((name + ".part").c_str(), name.c_str());
    }
}
