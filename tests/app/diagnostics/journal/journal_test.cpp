#include "app/diagnostics/journal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "app/i18n.h"
#include "velto/log.h"

namespace {

namespace fs = std::filesystem;
namespace diag = app::diagnostics;

fs::path fresh_folder(const std::string& name) {
    fs::path folder =
        fs::path(testing::TempDir()) / ("journal-" + name + "-" + std::to_string(::getpid())) / "diagnostic";
    fs::remove_all(folder.parent_path());
    return folder;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(Journal, SessionsWriteHeaderRecordsAndMarkerAndRotate) {
    fs::path folder = fresh_folder("rotate");
    diag::JournalHandle handle = diag::start_logging(folder, app::kLanguageEnglish);
    ASSERT_TRUE(handle);
    std::string session = diag::current_session_id();
    velto::log::info("zezividi", "lancement de {} 0.1.25", "Velto PDF");
    diag::release_logger(handle);
    EXPECT_FALSE(handle);

    std::vector<std::string> lines = lines_of(read_file(folder / "journal.txt"));
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[0], "session " + session);
    EXPECT_EQ(lines[1], "Velto PDF session journal");
    EXPECT_EQ(lines[2], "Application: Velto PDF 0.1.25");
    EXPECT_TRUE(lines[3].starts_with("System: linux x86_64")) << lines[3];
    EXPECT_TRUE(lines[4].starts_with("Session " + session + ", started on ")) << lines[4];
    EXPECT_TRUE(lines[4].ends_with(" UTC")) << lines[4];
    EXPECT_EQ(lines[5], "");
    EXPECT_EQ(lines[6], "INFO zezividi : lancement de Velto PDF 0.1.25");
    EXPECT_EQ(lines[7], diag::kEndMarker);
    // Logging after the end reaches no journal.
    velto::log::info("zezividi", "après la fin");

    std::string first = read_file(folder / "journal.txt");
    handle = diag::start_logging(folder, app::kLanguageFrench);
    diag::release_logger(handle);
    EXPECT_EQ(read_file(folder / "journal-precedent.txt"), first);
    EXPECT_EQ(lines_of(read_file(folder / "journal.txt"))[1], "Journal de session de Velto PDF");
}

TEST(Journal, LinesPastTheLimitAreDroppedButTheMarkerIsWritten) {
    fs::path folder = fresh_folder("limit");
    diag::JournalHandle handle = diag::start_logging(folder, app::kLanguageEnglish);
    std::string long_text(1000, 'x');
    for (int i = 0; i < 3000; ++i) {
        velto::log::info("zezividi", "{}", long_text);
        if (i % 500 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    diag::release_logger(handle);
    std::string text = read_file(folder / "journal.txt");
    EXPECT_LE(text.size(), diag::kJournalByteLimit + 2000 + diag::kEndMarker.size() + 1);
    EXPECT_GT(text.size(), diag::kJournalByteLimit);
    EXPECT_TRUE(text.ends_with(std::string(diag::kEndMarker) + "\n"));
}

TEST(Journal, OldReportsArePrunedToTen) {
    fs::path folder = fresh_folder("prune");
    fs::create_directories(folder / "rapports");
    for (int i = 10; i < 22; ++i)
        std::ofstream(folder / "rapports" / (std::to_string(i) + "-arret.txt")) << "x";
    diag::JournalHandle handle = diag::start_logging(folder, app::kLanguageEnglish);
    diag::release_logger(handle);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(folder / "rapports"))
        left.push_back(entry.path().filename());
    std::sort(left.begin(), left.end());
    ASSERT_EQ(left.size(), 10u);
    EXPECT_EQ(left.front(), "12-arret.txt");
}

TEST(Journal, UnwritableFolderMeansNoJournalAndNoFailure) {
    fs::path base = fresh_folder("blocked").parent_path();
    fs::create_directories(base);
    std::ofstream(base / "file") << "x";
    diag::JournalHandle handle = diag::start_logging(base / "file" / "diagnostic", app::kLanguageEnglish);
    velto::log::info("zezividi", "rien");
    diag::release_logger(handle);
    EXPECT_FALSE(fs::exists(base / "file" / "diagnostic"));
}

TEST(Journal, SessionIdAndDates) {
    auto t = std::chrono::system_clock::from_time_t(1741338302);  // 2025-03-07 09:05:02 UTC
    EXPECT_EQ(diag::make_session_id(t, 4312), "2025-03-07-09-05-02-4312");
    EXPECT_EQ(diag::format_start_date(t), "2025-03-07 09:05:02 UTC");
    EXPECT_EQ(diag::format_start_date(std::chrono::system_clock::from_time_t(-5)), "1970-01-01 00:00:00 UTC");
}

// A death test runs the test again in a child process: the folder is
// handed down through the environment so both sides use the same one.
fs::path shared_folder(const std::string& name) {
    std::string variable = "VELTO_JOURNAL_TEST_" + name;
    if (const char* inherited = std::getenv(variable.c_str())) return inherited;
    fs::path folder = fresh_folder(name);
    setenv(variable.c_str(), folder.c_str(), 1);
    return folder;
}

std::vector<fs::path> reports_in(const fs::path& folder) {
    std::vector<fs::path> out;
    std::error_code error;
    for (fs::directory_iterator it(folder / "rapports", error), end; !error && it != end; it.increment(error))
        out.push_back(it->path());
    return out;
}

TEST(CrashReport, FatalSignalWritesAReportThenAborts) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    fs::path folder = shared_folder("signal");
    EXPECT_DEATH(
        {
            diag::start_logging(folder, app::kLanguageFrench);
            std::abort();
        },
        "");
    auto reports = reports_in(folder);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_TRUE(reports[0].filename().native().ends_with("-panique-1.txt"));
    std::string text = read_file(reports[0]);
    EXPECT_TRUE(text.starts_with("Rapport de plantage de Velto PDF\n")) << text;
    EXPECT_NE(text.find("signal : SIGABRT"), std::string::npos);
    EXPECT_NE(text.find("pile d'appels :"), std::string::npos);
}

TEST(CrashReport, UncaughtExceptionWritesItsMessage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    fs::path folder = shared_folder("terminate");
    EXPECT_DEATH(
        {
            diag::start_logging(folder, app::kLanguageEnglish);
            std::thread([] { throw std::runtime_error("boom"); }).join();
        },
        "");
    auto reports = reports_in(folder);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(read_file(reports[0]).find("échec inattendu : boom"), std::string::npos);
}

}  // namespace
