// The floor of the design: what any static server with one new thread per connection must do,
// and nothing more. Accepts on 127.0.0.1, starts one detached thread with a 2 MiB stack per
// connection, reads the head, opens and fstats the file, sends a head and the file (or the one
// range "Range: bytes=A-B" asks for) with sendfile, and closes. No checks beyond that: a
// benchmark reference, never a server.
//
// With --copy it is the floor of a server that copies every byte, as ombrix-server does: the
// body is read into one 4 MiB buffer of huge pages per connection, and each read goes out in one
// blocking send of it whole, then the next.
//
//   floor [--copy] DIRECTORY   prints the port it listens on, then serves until killed
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

static std::string root;
static bool copying = false;
static constexpr size_t copy_buffer_bytes = 4 << 20;

// `left` bytes of `file` from `first`, each read sent whole before the next.
static void copy_body(int fd, int file, off_t first, off_t left)
{
    void* mapped = mmap(nullptr, copy_buffer_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return;
    madvise(mapped, copy_buffer_bytes, MADV_HUGEPAGE);
    char* buffer = static_cast<char*>(mapped);
    if (lseek(file, first, SEEK_SET) == first) {
        while (left > 0) {
            ssize_t got = read(file, buffer, static_cast<size_t>(left) < copy_buffer_bytes ? left : copy_buffer_bytes);
            if (got <= 0) break;
            left -= got;
            for (char* rest = buffer; got > 0;) {
                ssize_t sent = send(fd, rest, static_cast<size_t>(got), MSG_NOSIGNAL);
                if (sent <= 0) {
                    left = 0;
                    break;
                }
                rest += sent;
                got -= sent;
            }
        }
    }
    munmap(mapped, copy_buffer_bytes);
}

static void* serve(void* arg)
{
    int fd = static_cast<int>(reinterpret_cast<intptr_t>(arg));
    char head[4096];
    size_t got = 0;
    while (got < sizeof head - 1) {
        ssize_t n = recv(fd, head + got, sizeof head - 1 - got, 0);
        if (n <= 0) break;
        got += static_cast<size_t>(n);
        head[got] = 0;
        if (strstr(head, "\r\n\r\n")) break;
    }
    head[got] = 0;
    char* path = strchr(head, ' ');
    char* end = path ? strchr(path + 1, ' ') : nullptr;
    int file = -1;
    struct stat st{};
    if (end) {
        *end = 0;
        file = open((root + (path + 2)).c_str(), O_RDONLY | O_CLOEXEC); // past " /"
        if (file >= 0 && fstat(file, &st) != 0) st.st_size = 0;
        *end = ' ';
    }
    if (file < 0) {
        static const char missing[] = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        send(fd, missing, sizeof missing - 1, MSG_NOSIGNAL);
    } else {
        off_t first = 0, last = st.st_size - 1;
        const char* range = strstr(head, "\r\nRange: bytes=");
        char line[256];
        int n;
        if (range) {
            sscanf(range + 15, "%ld-%ld", &first, &last);
            if (last >= st.st_size) last = st.st_size - 1;
            n = snprintf(line, sizeof line,
                         "HTTP/1.1 206 Partial Content\r\nContent-Length: %ld\r\nContent-Range: bytes %ld-%ld/%ld\r\n"
                         "Connection: close\r\n\r\n",
                         last - first + 1, first, last, st.st_size);
        } else {
            n = snprintf(line, sizeof line, "HTTP/1.1 200 OK\r\nContent-Length: %ld\r\nConnection: close\r\n\r\n",
                         st.st_size);
        }
        send(fd, line, static_cast<size_t>(n), MSG_NOSIGNAL);
        off_t left = last - first + 1;
        if (copying) copy_body(fd, file, first, left);
        while (!copying && left > 0) {
            ssize_t sent = sendfile(fd, file, &first, static_cast<size_t>(left));
            if (sent <= 0) break;
            left -= sent;
        }
        close(file);
    }
    close(fd);
    return nullptr;
}

int main(int argc, char** argv)
{
    copying = argc == 3 && strcmp(argv[1], "--copy") == 0;
    if (argc != 2 + copying) return 2;
    root = std::string(argv[argc - 1]) + "/";
    signal(SIGPIPE, SIG_IGN);
    int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 128) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 1;
    printf("%d\n", ntohs(address.sin_port));
    fflush(stdout);
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 2 << 20);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    for (;;) {
        int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        pthread_t thread;
        if (pthread_create(&thread, &attributes, serve, reinterpret_cast<void*>(static_cast<intptr_t>(fd))) != 0)
            close(fd);
    }
}
