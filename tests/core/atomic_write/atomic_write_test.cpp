#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <random>
#include <string>

#include "core/atomic_write.h"
#include "velto/log_capture.h"

using namespace core;
namespace fs = std::filesystem;

namespace {

class AtomicWrite : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::path(::testing::TempDir()) /
               ("atomic-" + std::to_string(getpid()) + "-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void write(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }
    static EngineResult<void> save(const fs::path& p, const std::string& s) {
        return atomic_write_bytes(p, {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
    }
    static void age(const fs::path& p, int seconds) {
        struct timespec times[2];
        clock_gettime(CLOCK_REALTIME, &times[0]);
        times[0].tv_sec -= seconds;
        times[1] = times[0];
        utimensat(AT_FDCWD, p.c_str(), times, 0);
    }
    std::size_t temp_count() const {
        std::size_t n = 0;
        for (auto& e : fs::directory_iterator(dir_)) n += e.path().filename().string().starts_with(".~zezividi-");
        return n;
    }

    fs::path dir_;
};

}  // namespace

TEST_F(AtomicWrite, CreatesNewFileAndReplacesExistingKeepingItsMode) {
    const fs::path target = dir_ / "doc.pdf";
    ASSERT_TRUE(save(target, "first"));
    EXPECT_EQ(read(target), "first");

    ::chmod(target.c_str(), 0640);
    ASSERT_TRUE(save(target, "second"));
    EXPECT_EQ(read(target), "second");
    struct stat st {};
    ::stat(target.c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(temp_count(), 0u);
}

TEST_F(AtomicWrite, FollowsLinkToAnotherFolderAndKeepsTheLink) {
    fs::create_directories(dir_ / "real");
    write(dir_ / "real" / "doc.pdf", "old");
    fs::create_symlink("real/doc.pdf", dir_ / "link.pdf");  // relative to the link's folder
    ASSERT_TRUE(save(dir_ / "link.pdf", "new"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.pdf"));
    EXPECT_EQ(read(dir_ / "real" / "doc.pdf"), "new");
}

TEST_F(AtomicWrite, LinkChainLimit) {
    write(dir_ / "f0", "x");
    for (int i = 1; i <= 40; ++i) fs::create_symlink("f" + std::to_string(i - 1), dir_ / ("f" + std::to_string(i)));
    EXPECT_TRUE(resolve_save_target_path(dir_ / "f39"));  // 39 links
    auto too_deep = resolve_save_target_path(dir_ / "f40");
    ASSERT_FALSE(too_deep);
    EXPECT_EQ(display_io_failure(too_deep.error()), "trop de liens symboliques imbriqués");
}

TEST_F(AtomicWrite, FailingWriterLeavesTargetAndNoTemporary) {
    const fs::path target = dir_ / "doc.pdf";
    write(target, "keep me");
    auto result = write_file_atomically(
        target,
        [](int fd) {
            ::write(fd, "partial", 7);
            return std::make_error_code(std::errc::no_space_on_device);
        },
        FlushOption::Flush);
    ASSERT_FALSE(result);
    const auto* io = result.error().as<EngineError::Io>();
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->path, target.string());
    EXPECT_EQ(read(target), "keep me");
    EXPECT_EQ(temp_count(), 0u);
}

TEST_F(AtomicWrite, MissingFolderIsAnIoError) {
    auto result = save(dir_ / "gone" / "doc.pdf", "x");
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().as<EngineError::Io>()->source.code, std::errc::no_such_file_or_directory);
}

TEST_F(AtomicWrite, SweepRemovesOnlyOldUnlockedTemporaries) {
    velto::log::CaptureSink capture;
    const fs::path old_free = dir_ / ".~zezividi-1-0-a.pdf.tmp";
    const fs::path young = dir_ / ".~zezividi-1-1-b.pdf.tmp";
    const fs::path old_locked = dir_ / ".~zezividi-1-2-c.pdf.tmp";
    const fs::path not_ours = dir_ / ".~zezividi-1-3-d.pdf";
    for (auto& p : {old_free, young, old_locked, not_ours}) write(p, "x");
    age(old_free, 61);
    age(young, 50);
    age(old_locked, 120);
    age(not_ours, 120);

    int held = ::open(old_locked.c_str(), O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    ASSERT_EQ(fcntl(held, F_OFD_SETLK, &lock), 0);

    remove_orphan_save_temps(dir_);
    ::close(held);

    EXPECT_FALSE(fs::exists(old_free));
    EXPECT_TRUE(fs::exists(young));
    EXPECT_TRUE(fs::exists(old_locked));
    EXPECT_TRUE(fs::exists(not_ours));
    EXPECT_TRUE(capture.contains(velto::log::Level::Info, "zezividi_core::atomic_write", "temporaire orphelin effacé"));
}

TEST_F(AtomicWrite, ReadOnlyIsJudgedByModeBits) {
    const fs::path target = dir_ / "ro.pdf";
    write(target, "x");
    ::chmod(target.c_str(), 0444);
    EXPECT_TRUE(target_is_read_only(target));
    ::chmod(target.c_str(), 0644);
    EXPECT_FALSE(target_is_read_only(target));
}
