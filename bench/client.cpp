// The benchmark's own client: small enough that it is never the bottleneck, and it checks what it
// gets. Every request is one connection (the servers close after each answer).
//
//   client whole PORT PATH                      one GET; prints "BYTES SECONDS"
//   client ranges PORT PATH SIZE CLIENTS COUNT SEED
//                                               CLIENTS threads, each COUNT GETs of a random
//                                               64 KiB range; prints each latency in microseconds
//   client idle PORT COUNT                      opens COUNT connections, sends nothing, prints
//                                               "open", holds them until standard input ends
//   client stall PORT PATH COUNT                opens COUNT connections with a 4 KiB receive
//                                               buffer, sends a GET of PATH on each and reads
//                                               nothing: stalled downloads. Prints "open", holds
//                                               them until standard input ends
//   client ready banner|port:PORT MS CMD...     starts CMD and returns once it printed its banner
//                                               (or accepts on PORT); fails after MS milliseconds or
//                                               when CMD ends first. Then stops it. For hyperfine.
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

[[noreturn]] void die(const char* what)
{
    fprintf(stderr, "client: %s: %s\n", what, strerror(errno));
    exit(1);
}

int connect_to(int port, int receive_buffer = 0)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) die("socket");
    // Before connecting, so that the window the client offers is small from the start.
    if (receive_buffer > 0 && setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer) != 0)
        die("SO_RCVBUF");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Sends `request` and reads the answer to its end into `buffer` (reused, never grown past it):
// returns the status and the body's byte count.
struct Answer {
    int status = 0;
    long long body = -1;
};
Answer fetch(int port, const std::string& request, std::vector<char>& buffer)
{
    int fd = connect_to(port);
    if (fd < 0) die("connect");
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) die("send");
    Answer answer;
    long long total = 0, head_end = -1;
    std::string head;
    for (;;) {
        ssize_t n = recv(fd, buffer.data(), buffer.size(), 0);
        if (n < 0) die("recv");
        if (n == 0) break;
        if (head_end < 0) {
            head.append(buffer.data(), static_cast<size_t>(n));
            auto at = head.find("\r\n\r\n");
            if (at != std::string::npos) {
                head_end = static_cast<long long>(at + 4);
                answer.status = atoi(head.c_str() + 9);
                head.clear();
            }
        }
        total += n;
    }
    close(fd);
    if (head_end >= 0) answer.body = total - head_end;
    return answer;
}

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

int whole(int port, const char* path)
{
    std::vector<char> buffer(1 << 18);
    std::string request = std::string("GET /") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    auto start = Clock::now();
    Answer answer = fetch(port, request, buffer);
    double took = seconds_since(start);
    if (answer.status != 200) {
        fprintf(stderr, "client: whole: status %d\n", answer.status);
        return 1;
    }
    printf("%lld %.6f\n", answer.body, took);
    return 0;
}

int ranges(int port, const char* path, long long size, int clients, int count, unsigned seed)
{
    constexpr long long span = 65536;
    std::vector<std::vector<double>> latencies(static_cast<size_t>(clients));
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            std::mt19937_64 random(seed * 1000u + static_cast<unsigned>(c));
            std::uniform_int_distribution<long long> offset(0, size - span);
            std::vector<char> buffer(1 << 17);
            for (int i = 0; i < count; ++i) {
                long long first = offset(random);
                std::string request = std::string("GET /") + path +
                                      " HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=" + std::to_string(first) + "-" +
                                      std::to_string(first + span - 1) + "\r\nConnection: close\r\n\r\n";
                auto start = Clock::now();
                Answer answer = fetch(port, request, buffer);
                latencies[static_cast<size_t>(c)].push_back(seconds_since(start) * 1e6);
                if (answer.status != 206 || answer.body != span) {
                    fprintf(stderr, "client: range: status %d, %lld bytes\n", answer.status, answer.body);
                    exit(1);
                }
            }
        });
    }
    for (auto& t : threads) t.join();
    for (auto& list : latencies)
        for (double l : list) printf("%.1f\n", l);
    return 0;
}

// Opens `count` connections, sends `request` on each (none when empty), says "open" and holds
// them until standard input ends.
int hold(int port, int count, const std::string& request, int receive_buffer = 0)
{
    std::vector<int> open;
    for (int i = 0; i < count; ++i) {
        int fd = connect_to(port, receive_buffer);
        if (fd < 0) die("connect");
        if (!request.empty() &&
            send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
            die("send");
        open.push_back(fd);
    }
    printf("open\n");
    fflush(stdout);
    char c;
    while (read(0, &c, 1) > 0) {}
    for (int fd : open) close(fd);
    return 0;
}

int idle(int port, int count) { return hold(port, count, ""); }

// A download that reads nothing, with a small receive buffer: what the server keeps for it shows.
int stall(int port, const char* path, int count)
{
    constexpr int receive_buffer = 4096;
    return hold(port, count, std::string("GET /") + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
                receive_buffer);
}

// Returns 0 once the child is ready, 1 when it ended or timed out first.
int ready(const char* how, int ms, char** command)
{
    int out[2];
    if (pipe(out) != 0) die("pipe");
    pid_t child = fork();
    if (child < 0) die("fork");
    if (child == 0) {
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        execvp(command[0], command);
        _exit(127);
    }
    close(out[1]);
    auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    bool is_ready = false;
    if (strcmp(how, "banner") == 0) {
        std::string seen;
        char chunk[512];
        while (!is_ready && Clock::now() < deadline) {
            pollfd p{out[0], POLLIN, 0};
            int left = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
            if (poll(&p, 1, left > 0 ? left : 0) <= 0) continue;
            ssize_t n = read(out[0], chunk, sizeof chunk);
            if (n <= 0) break; // it ended before its banner
            seen.append(chunk, static_cast<size_t>(n));
            is_ready = seen.find("  viewer  : ") != std::string::npos &&
                       seen.find('\n', seen.find("  viewer")) != std::string::npos;
        }
    } else if (strncmp(how, "port:", 5) == 0) {
        int port = atoi(how + 5);
        while (!is_ready && Clock::now() < deadline) {
            int fd = connect_to(port);
            if (fd >= 0) {
                close(fd);
                is_ready = true;
            } else if (waitpid(child, nullptr, WNOHANG) == child) {
                child = -1;
                break;
            }
        }
    }
    if (child > 0) {
        kill(child, SIGTERM); // lets a master process take its workers down with it
        waitpid(child, nullptr, 0);
    }
    close(out[0]);
    if (!is_ready) fprintf(stderr, "client: %s not ready within %d ms\n", command[0], ms);
    return is_ready ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    signal(SIGPIPE, SIG_IGN);
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "whole" && argc == 4) return whole(atoi(argv[2]), argv[3]);
    if (mode == "ranges" && argc == 8)
        return ranges(atoi(argv[2]), argv[3], atoll(argv[4]), atoi(argv[5]), atoi(argv[6]),
                      static_cast<unsigned>(atoi(argv[7])));
    if (mode == "idle" && argc == 4) return idle(atoi(argv[2]), atoi(argv[3]));
    if (mode == "stall" && argc == 5) return stall(atoi(argv[2]), argv[3], atoi(argv[4]));
    if (mode == "ready" && argc >= 5) return ready(argv[2], atoi(argv[3]), argv + 4);
    fprintf(stderr, "usage: see the top of bench/client.cpp\n");
    return 2;
}
