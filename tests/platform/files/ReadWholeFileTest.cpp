// Reading a whole file: only regular files, never a wait for the other end of a FIFO, and an upper bound.

#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/AtomicFile.h"
#include "tests/support/TestSupport.h"

namespace {

using keel::test::TempDir;

// Runs the read; should it wait on the FIFO after all, the FIFO's other end is opened after a long while so that
// the test fails instead of hanging. True when that rescue was needed.
template <class Read> bool neededARescue(const std::filesystem::path& fifo, Read read) {
    std::atomic<bool> done{false}, rescued{false};
    std::thread rescuer([&] {
        for (int i = 0; i < 200 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (done)
            return;
        rescued = true;
        const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    });
    read();
    done = true;
    rescuer.join();
    return rescued;
}

TEST(ReadWholeFile, TakesOnlyRegularFiles) {
    TempDir dir;
    keel::test::writeFile(dir / "text", "one\ntwo");
    keel::test::writeFile(dir / "empty", "");
    std::filesystem::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);

    EXPECT_EQ(platform::readWholeFile(dir / "text"), "one\ntwo");
    EXPECT_EQ(platform::readWholeFile(dir / "empty"), "");
    EXPECT_EQ(platform::readWholeFile(dir / "missing"), std::nullopt);
    const auto folder = platform::readWholeFile(dir / "folder");
    const int folderError = errno;
    EXPECT_EQ(folder, std::nullopt);
    EXPECT_EQ(folderError, EISDIR);

    std::optional<std::string> fromFifo = "not read";
    EXPECT_FALSE(neededARescue(dir / "fifo", [&] { fromFifo = platform::readWholeFile(dir / "fifo"); }));
    EXPECT_EQ(fromFifo, std::nullopt);

    // A symbolic link is followed to what it names.
    std::filesystem::create_symlink(dir / "fifo", dir / "link-to-fifo");
    std::filesystem::create_symlink(dir / "text", dir / "link-to-text");
    EXPECT_FALSE(neededARescue(dir / "fifo", [&] { fromFifo = platform::readWholeFile(dir / "link-to-fifo"); }));
    EXPECT_EQ(fromFifo, std::nullopt);
    EXPECT_EQ(platform::readWholeFile(dir / "link-to-text"), "one\ntwo");
}

TEST(ReadWholeFile, AFileOverTheLimitIsRefusedBeforeItIsRead) {
    TempDir dir;
    keel::test::writeFile(dir / "seven", "1234567");
    EXPECT_EQ(platform::readWholeFile(dir / "seven", 7), "1234567");
    const auto over = platform::readWholeFile(dir / "seven", 6);
    const int overError = errno;
    EXPECT_EQ(over, std::nullopt);
    EXPECT_EQ(overError, EFBIG);
    EXPECT_EQ(platform::readWholeFile(dir / "seven", 0), std::nullopt);
}

} // namespace
