// bench-site: the test site's list and content pages served by a process of their own, for the
// whole-process benchmarks (gleaner-cli, curl and Scrapy fetch from the same server).
//
//   bench-site [--delay-ms N] [--items N] [--keep-alive N] [--undeclared]
//
// Binds a free port on 127.0.0.1 and prints it as one line on stdout; serves until stdin closes
// (or SIGTERM), then prints on stderr how many requests came over how many connections.
// "/list_N.html" and "/content/N_J.html" are TestSite's GBK pages byte for byte; every answer
// waits --delay-ms first (a site across a network); a kept-open connection takes --keep-alive
// answers (cpp-httplib's default is 5) before the server closes it. --undeclared: the pages say
// nothing of their charset, neither in Content-Type nor in a <meta>.

#include "fixtures/ManyClients.h"
#include "fixtures/TestSite.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

int NumberArg(int argc, char** argv, const char* name, int fallback) {
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], name) == 0)
            return std::atoi(argv[i + 1]);
    return fallback;
}

} // namespace

int main(int argc, char** argv) {
    const int delayMs = NumberArg(argc, argv, "--delay-ms", 0);
    const int items = NumberArg(argc, argv, "--items", 20);
    const int keepAlive = NumberArg(argc, argv, "--keep-alive", 100000);
    bool undeclared = false;
    for (int i = 1; i < argc; ++i)
        undeclared = undeclared || std::strcmp(argv[i], "--undeclared") == 0;

    httplib::Server server;
    std::atomic<long> requests{0};
    std::mutex mutex;
    std::set<int> clientPorts; // one per connection: the client keeps its port while it keeps the connection

    const auto answer = [&](const httplib::Request& request, httplib::Response& response, std::string body) {
        ++requests;
        {
            std::lock_guard lock(mutex);
            clientPorts.insert(request.remote_port);
        }
        if (delayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        if (undeclared) {
            static const std::string meta = "<meta charset=\"gbk\">";
            if (const std::size_t at = body.find(meta); at != std::string::npos)
                body.erase(at, meta.size());
            response.set_content(body, "text/html");
        } else {
            response.set_content(body, "text/html; charset=gbk");
        }
    };
    server.Get(R"(/list_(\d+)\.html)", [&](const httplib::Request& request, httplib::Response& response) {
        answer(request, response, gleaner::test::TestSite::ListPageHtml(std::stoi(request.matches[1]), items, false));
    });
    server.Get(R"(/content/(\d+)_(\d+)\.html)", [&](const httplib::Request& request, httplib::Response& response) {
        answer(request, response,
               gleaner::test::TestSite::ContentPageHtml(std::stoi(request.matches[1]), std::stoi(request.matches[2]),
                                                        false));
    });

    server.set_keep_alive_max_count(static_cast<std::size_t>(keepAlive > 0 ? keepAlive : 1));
    server.set_tcp_nodelay(true);
    const int port = gleaner::test::BindForManyClients(server);
    if (port <= 0) {
        std::fputs("bench-site: cannot listen on 127.0.0.1\n", stderr);
        return 1;
    }
    std::thread serving([&] { server.listen_after_bind(); });
    std::printf("%d\n", port);
    std::fflush(stdout);

    char buffer[256];
    while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
    }
    server.stop();
    serving.join();
    std::fprintf(stderr, "bench-site: %ld requests over %zu connections\n", requests.load(), clientPorts.size());
    return 0;
}
