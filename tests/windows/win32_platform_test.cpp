// The Win32 platform layer against the real system calls (run under wine).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/file.hpp"
#include "platform/path.hpp"
#include "platform/socket.hpp"
#include "platform/system_error.hpp"
#include "platform/thread.hpp"
#include "platform/win32/plain_names.hpp"
#include "platform/win32/windows.hpp"
#include "startup/site_root.hpp"

namespace {

namespace fs = std::filesystem;
using namespace ombrix::platform;

TEST(PathRootLength, CoversEveryWindowsRootForm)
{
    // The length includes the separator after the root when there is one. "\\server\share\x.exe"
    // gives 2 + 6 + 1 + 5 + 1 = 15, and 14 when the text ends at the share. "\\?\UNC\" adds 8 in
    // place of the first 2, which makes 21. "C:x.exe" gives 2, as no separator follows the colon.
    const std::vector<std::pair<std::string, std::size_t>> cases = {
        {"C:\\ombrix-server.exe", 3},
        {"c:/viewer", 3},
        {"C:", 2},
        {"C:x.exe", 2},
        {"\\x", 1},
        {"\\\\?\\C:\\x.exe", 7},
        {"\\\\?\\C:", 6},
        {"\\\\?\\UNC\\server\\share\\x.exe", 21},
        {"\\\\server\\share\\x.exe", 15},
        {"\\\\server\\share", 14},
        {"\\\\.\\pipe\\name", 9},
        {"\\\\?\\Volume{1234}\\x", 17},
        {"viewer\\x", 0},
        {"", 0},
    };
    for (const auto& [path, length] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(path_root_length(path), length);
    }
}

TEST(ParentDirectory, NeverCutsIntoTheRoot)
{
    using ombrix::startup::parent_directory;
    // A parent that is the root keeps its separator, because "C:" alone would mean the current
    // directory of that drive; a deeper parent loses it, as in "C:\viewer". A path with nothing
    // after its root, or with a single bare name, has no parent. The separators inside the result
    // stay as they were typed, "/" included.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"C:\\ombrix-server.exe", "C:\\"},
        {"\\\\?\\C:\\ombrix-server.exe", "\\\\?\\C:\\"},
        {"\\\\?\\C:\\viewer\\ombrix-server.exe", "\\\\?\\C:\\viewer"},
        {"\\\\server\\share\\ombrix-server.exe", "\\\\server\\share\\"},
        {"\\\\?\\UNC\\server\\share\\o\\x.exe", "\\\\?\\UNC\\server\\share\\o"},
        {"C:\\viewer\\bin\\", "C:\\viewer"},
        {"C:/viewer/x.exe", "C:/viewer"},
        {"C:\\", std::nullopt},
        {"\\\\?\\C:\\", std::nullopt},
        {"x.exe", std::nullopt},
    };
    for (const auto& [path, parent] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(parent_directory(path), parent);
    }
}

TEST(NamesStreamOrDevice, RefusesStreamsAndReservedNames)
{
    using ombrix::platform::win32::names_stream_or_device;
    // Outside the drive part a colon marks a stream, in a directory name as well as in the last
    // one. A device name is matched without case, in whichever component it stands, and with an
    // extension or spaces after it, so "aux .json" counts. It must be the whole name before the
    // dot: "COM10", "console.txt" and "nul-data.csv" are ordinary files, and so is "a.con".
    const std::vector<std::pair<std::string, bool>> cases = {
        {"\\\\?\\C:\\viewer\\ombrix.html", false},
        {"\\\\?\\C:\\viewer\\ombrix.html:Zone.Identifier", true},
        {"\\\\?\\C:\\viewer\\data:x\\a.csv", true},
        {"C:\\viewer\\a.txt::$DATA", true},
        // Device names count only where the path is not taken literally.
        {"\\\\?\\C:\\viewer\\CON", false},
        {"viewer\\CON", true},
        {"C:\\viewer\\con.txt", true},
        {"C:\\viewer\\Nul", true},
        {"C:\\viewer\\aux .json", true},
        {"C:\\viewer\\COM1", true},
        {"C:\\viewer\\lpt9.log", true},
        {"C:\\viewer\\prn\\x.txt", true},
        {"C:\\viewer\\COM0", false},
        {"C:\\viewer\\COM10", false},
        {"C:\\viewer\\console.txt", false},
        {"C:\\viewer\\nul-data.csv", false},
        {"C:\\viewer\\a.con", false},
        {"C:", false},
    };
    for (const auto& [path, refused] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(names_stream_or_device(path), refused);
    }
}

TEST(NamesTrailingDotOrSpace, RefusesNamesWindowsWouldShorten)
{
    using ombrix::platform::win32::names_trailing_dot_or_space;
    // The rule applies to each component, so "sub.\a.txt" is refused although its last name is
    // fine. "." and ".." are exempt as whole components, but "..." is not, and "..a" passes
    // because it ends in a letter.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"C:\\viewer\\ombrix.html", false},
        {"C:\\viewer\\ombrix.html.", true},
        {"C:\\viewer\\ombrix.html ", true},
        {"C:\\viewer\\ombrix.html...", true},
        {"C:\\viewer\\ombrix.html. .", true},
        {"C:/viewer/sub./a.txt", true},
        {"C:\\viewer\\sub \\a.txt", true},
        {"viewer\\a.txt.", true},
        {"a.txt ", true},
        {"...", true},
        // The "\\?\" form keeps such names, and they are refused there too.
        {"\\\\?\\C:\\viewer\\ombrix.html.", true},
        {"\\\\?\\C:\\viewer\\sub.\\a.txt", true},
        {"\\\\?\\C:\\viewer\\ombrix.html", false},
        // Dots and spaces elsewhere in a name, and the steps "." and "..", are not shortened.
        {"C:\\viewer\\a b.txt", false},
        {"C:\\viewer\\.hidden", false},
        {"C:\\viewer\\..a", false},
        {".\\a.txt", false},
        {"..\\viewer\\a.txt", false},
        {"C:\\viewer\\.\\a.txt", false},
        {"C:\\viewer\\", false},
        {"\\\\?\\C:\\", false},
        {"\\\\server\\share\\a.txt", false},
        {"", false},
    };
    for (const auto& [path, refused] : cases) {
        SCOPED_TRACE(path);
        EXPECT_EQ(names_trailing_dot_or_space(path), refused);
    }
}

// Gives each test its own small tree: a ten-byte file at the top and one file in a subdirectory.
// Tests may rename or delete what is in it, since it is built again for the next one.
class Win32Files : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps two test programs that run at the same time out of each other's
        // directory.
        root_ = fs::temp_directory_path() / ("ombrix-win32-" + std::to_string(::GetCurrentProcessId()));
        fs::create_directories(root_ / "sub");
        // The temporary stream closes at the end of the statement, so the bytes are on file before
        // a test opens it.
        std::ofstream(root_ / "data.bin", std::ios::binary) << "0123456789";
        std::ofstream(root_ / "sub" / "inner.txt", std::ios::binary) << "inner";
    }
    // Runs after the test body has returned, when its local file objects are already destroyed.
    // This overload throws if the tree cannot be removed, which makes the test fail.
    void TearDown() override { fs::remove_all(root_); }
    std::string at(const std::string& name) const { return (root_ / name).string(); }
    fs::path root_;
};

TEST_F(Win32Files, ReadsARegularFileFromAnyOffset)
{
    auto file = open_for_reading(at("data.bin"));
    ASSERT_TRUE(file);
    auto info = file_info(*file);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->kind, FileKind::regular);
    EXPECT_EQ(info->length, 10u);
    // Offset 7 of ten bytes leaves three, fewer than the buffer holds, so the read must return a
    // short count and not wait for 16.
    ASSERT_TRUE(seek_to(*file, 7));
    std::array<std::byte, 16> buffer{};
    auto got = read_some(*file, buffer);
    ASSERT_TRUE(got);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), *got), "789");
    // The 99 stands in for a failed read, so an error cannot pass for the 0 that means end of
    // file.
    EXPECT_EQ(read_some(*file, buffer).value_or(99), 0u); // end of file
}

TEST_F(Win32Files, OpensNothingButPlainFiles)
{
    // A directory needs backup semantics to open, which are never asked for.
    EXPECT_FALSE(open_for_reading(at("sub")));
    EXPECT_FALSE(open_for_reading(at("missing.txt")));
    // The part before the NUL names a file that exists. A system call that takes a NUL-terminated
    // string would stop there and open it, so the whole text has to be refused.
    EXPECT_FALSE(open_for_reading(at("data.bin") + std::string(1, '\0') + "x"));
    EXPECT_FALSE(open_for_reading(at("data.bin:stream")));
    EXPECT_FALSE(open_for_reading("CON"));
    // The name is reserved in spite of its directory and its extension.
    EXPECT_FALSE(open_for_reading(at("NUL.txt")));
}

TEST_F(Win32Files, NamesEndingInADotOrASpaceOpenNothingOnEitherRootForm)
{
    // The typed form, where Windows would drop the trailing dots and spaces, and the "\\?\"
    // form that the site root takes when it could be canonicalised.
    auto canonical = canonical_path(root_.string());
    ASSERT_TRUE(canonical);
    // Without this check the loop could run twice over the same form and the typed one would go
    // untested.
    ASSERT_FALSE(root_.string().starts_with("\\\\?\\")) << root_.string();
    for (const std::string& root : {root_.string(), *canonical}) {
        SCOPED_TRACE(root);
        // These two opens show that the root itself works in this form; otherwise the refusals
        // below could come from a bad root.
        EXPECT_TRUE(open_for_reading(root + "\\data.bin"));
        EXPECT_TRUE(open_for_reading(root + "\\sub\\inner.txt"));
        // With the endings dropped, each of these would name one of the two files just opened; the
        // capitals change nothing, as Windows compares names without case.
        for (const std::string name : {"data.bin.", "data.bin ", "data.bin...", "DATA.BIN. .", "sub.\\inner.txt",
                                       "sub \\inner.txt", "sub\\inner.txt "}) {
            SCOPED_TRACE(name);
            EXPECT_FALSE(open_for_reading(root + "\\" + name));
        }
    }
}

TEST_F(Win32Files, AnOpenFileCanBeRenamedAndDeleted)
{
    // The file must stay open through the rename and the removal. Windows refuses both while a
    // handle is open that does not share delete access, so this checks the sharing mode used for
    // opening.
    auto file = open_for_reading(at("data.bin"));
    ASSERT_TRUE(file);
    std::error_code error;
    fs::rename(root_ / "data.bin", root_ / "moved.bin", error);
    EXPECT_FALSE(error) << error.message();
    fs::remove(root_ / "moved.bin", error);
    EXPECT_FALSE(error) << error.message();
}

TEST_F(Win32Files, CanonicalPathIsTheExtendedLengthFinalPath)
{
    // The steps go down, up and down again and end in ".", so a result ending in "\sub" shows that
    // they were resolved.
    auto canonical = canonical_path(at("sub") + "\\..\\sub\\.");
    ASSERT_TRUE(canonical);
    EXPECT_TRUE(canonical->starts_with("\\\\?\\")) << *canonical;
    EXPECT_TRUE(canonical->ends_with("\\sub")) << *canonical;
    // The final path is asked of something that exists, so a missing name gives no result.
    EXPECT_FALSE(canonical_path(at("missing")));
    EXPECT_FALSE(canonical_path(""));
}

TEST(ExecutablePath, IsThisProgram)
{
    auto path = executable_path();
    ASSERT_TRUE(path);
    // This is the file name of the test program itself, so renaming the program in the build means
    // changing it here too.
    EXPECT_TRUE(path->ends_with("\\windows_unit_tests.exe")) << *path;
    // A relative path has a root length of 0 and "\x" has 1, so 2 or more means that the path
    // names a drive or a share.
    EXPECT_GE(path_root_length(*path), 2u) << *path;
}

// A client connection to `port`, made with plain Winsock.
SOCKET connect_to(std::uint16_t port)
{
    // The caller owns the returned socket and has to close it.
    SOCKET client = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = ::htons(port);
    address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_EQ(::connect(client, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    return client;
}

TEST(Win32Sockets, AConnectionReceivesSendsAndSeesThePeersEnd)
{
    // Port 0 lets the system choose a free port, so the test cannot clash with another program;
    // local_port then tells which one it was.
    auto listener = listen_on_loopback(0, 128);
    ASSERT_TRUE(listener);
    auto port = local_port(*listener);
    ASSERT_TRUE(port);
    // One thread can play both sides: the system completes the connection into the listener's
    // queue, so connect returns before accept_connection is called.
    SOCKET client = connect_to(*port);
    auto connection = accept_connection(*listener);
    ASSERT_TRUE(connection);

    // The connection does not reach the browser's helper process.
    DWORD flags = 1;
    // The flags start at 1, which is the value of HANDLE_FLAG_INHERIT, so the check below passes
    // only if the call really cleared that bit.
    ASSERT_TRUE(::GetHandleInformation(reinterpret_cast<HANDLE>(connection->native()), &flags));
    EXPECT_EQ(flags & HANDLE_FLAG_INHERIT, 0u);

    ASSERT_EQ(::send(client, "GET /", 5, 0), 5);
    std::array<std::byte, 16> buffer{};
    auto got = receive_some(*connection, buffer);
    ASSERT_TRUE(got);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.data()), *got), "GET /");

    const std::string answer = "HTTP/1.1 200 OK";
    auto sent = send_some(*connection, std::as_bytes(std::span(answer)));
    ASSERT_TRUE(sent);
    EXPECT_EQ(*sent, answer.size());
    char reply[32] = {};
    // recv returns an int, -1 on failure, so the size is cast to match; the answer is 15 bytes and
    // fits the 32-byte buffer.
    EXPECT_EQ(::recv(client, reply, sizeof reply, 0), static_cast<int>(answer.size()));

    // The peer's close is the end of the stream.
    ::closesocket(client);
    auto end = receive_some(*connection, buffer);
    // The end may arrive as a count of 0 or as an error, and both tell the server that the peer is
    // gone.
    EXPECT_TRUE(!end || *end == 0);
}

TEST(Win32Sockets, APortInUseIsRefusedWithItsCode)
{
    auto first = listen_on_loopback(0, 128);
    ASSERT_TRUE(first);
    auto port = local_port(*first);
    ASSERT_TRUE(port);
    // The first listener is still alive here, which is what makes the port taken.
    auto second = listen_on_loopback(*port, 128);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().value(), WSAEADDRINUSE);
    const std::string text = describe_error(second.error());
    // 10048 is the number behind WSAEADDRINUSE, so the text and the code checked above must agree.
    EXPECT_TRUE(text.ends_with("(os error 10048)")) << text;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
}

TEST(DescribeError, HasTheSystemTextWithoutItsLineBreak)
{
    const std::string text = describe_error(std::error_code(ERROR_FILE_NOT_FOUND, std::system_category()));
    EXPECT_TRUE(text.ends_with(" (os error 2)")) << text;
    // A text longer than the suffix shows that a message from the system stands before it; its
    // wording depends on the system's language and is not compared.
    EXPECT_GT(text.size(), std::string(" (os error 2)").size()) << text;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    // The program's own errors carry no "os error".
    EXPECT_EQ(describe_error(std::make_error_code(std::errc::illegal_byte_sequence)).find("os error"),
              std::string::npos);
}

TEST(StartDetachedThread, RunsTheBodyOnItsOwnThread)
{
    std::atomic<bool> ran{false};
    std::atomic<DWORD> thread_id{0};
    ASSERT_TRUE(start_detached_thread(
        [&] {
            // The id is stored before the flag, so a waiting thread that sees the flag set also
            // sees the id.
            thread_id = ::GetCurrentThreadId();
            ran = true;
        },
        2 * 1024 * 1024));
    // Waits up to 500 times 10 ms, about five seconds, and stops as soon as the body has run; a
    // detached thread cannot be joined.
    for (int i = 0; i < 500 && !ran; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(ran);
    EXPECT_NE(thread_id.load(), ::GetCurrentThreadId());
}

} // namespace
