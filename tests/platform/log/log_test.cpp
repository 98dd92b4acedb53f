#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "velto/log.h"
#include "velto/log_capture.h"

using namespace velto::log;

TEST(Log, CaptureSeesLevelTargetAndFormattedText) {
    CaptureSink capture;
    warn("kestrum::parser", "objet {} ignoré", 12);
    EXPECT_TRUE(capture.contains(Level::Warn, "kestrum::parser", "objet 12 ignoré"));
    EXPECT_FALSE(capture.contains(Level::Error, "kestrum::parser", "objet 12"));
}

TEST(Log, LevelFiltersRecords) {
    CaptureSink capture;
    set_max_level(Level::Warn);
    info("zezividi_core::engine", "hidden");
    error("zezividi_core::engine", "shown");
    EXPECT_EQ(capture.records().size(), 1u);
    EXPECT_EQ(capture.records()[0].message, "shown");
}

TEST(Log, ParseLevelNames) {
    Level level = Level::Off;
    EXPECT_TRUE(parse_level("DEBUG", &level));
    EXPECT_EQ(level, Level::Debug);
    EXPECT_FALSE(parse_level("verbose", &level));
    EXPECT_EQ(level, Level::Debug);
}

TEST(Log, RecordsFromManyThreadsAllArrive) {
    CaptureSink capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 100; ++i) debug("test", "record {}", i);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(capture.count(Level::Debug), 800u);
}
