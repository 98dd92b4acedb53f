#include "app/single_instance.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "velto/log_capture.h"

namespace {

namespace fs = std::filesystem;
using velto::log::CaptureSink;
using velto::log::Level;
using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view kTarget = "zezividi_app::single_instance";

fs::path fresh_folder(const std::string& name) {
    fs::path folder = fs::path(testing::TempDir()) / ("si-" + name + "-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    return folder;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
Bytes header() {
    return Bytes(app::kHandoverHeader.begin(), app::kHandoverHeader.end());
}
Bytes le32(std::uint32_t v) {
    return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
}

TEST(HandoverMessage, LayoutOfTwoEntries) {
    Bytes message = app::build_handover_message({"/a/b.pdf", "https://x.org/abcd"});
    ASSERT_EQ(message.size(), 18u + 4 + 16 + 4 + 36);
    EXPECT_TRUE(std::equal(app::kHandoverHeader.begin(), app::kHandoverHeader.end(), message.begin()));
    EXPECT_EQ(Bytes(message.begin() + 18, message.begin() + 22), le32(16));
    EXPECT_EQ(message[22], '/');
    EXPECT_EQ(message[23], 0);
    EXPECT_EQ(app::build_handover_message({}).size(), 18u);
    auto parsed = app::parse_handover_message(message);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, (std::vector<std::string>{"/a/b.pdf", "https://x.org/abcd"}));
}

TEST(HandoverMessage, TextsSurviveTheRoundTrip) {
    // Accents, a character outside the BMP, and bytes that are not UTF-8.
    for (std::string text :
         {std::string("/tmp/é 😀.pdf"), std::string("/tmp/\xff\xfe\x80.pdf"), std::string("")}) {
        auto parsed = app::parse_handover_message(app::build_handover_message({text}));
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->at(0), text);
    }
}

TEST(HandoverMessage, MalformedMessagesAreRefusedWhole) {
    Bytes good = concat({header(), le32(2), {'a', 0}});
    Bytes wrong_header = good;
    Bytes short_header = header();
    short_header.pop_back();
    wrong_header[3] ^= 1;
    const Bytes cases[] = {
        wrong_header,
        short_header,                                                  // 17 bytes
        concat({header(), le32(2), {'a', 0}, le32(10), Bytes(9, 0)}),  // last entry short
        concat({header(), le32(3), {'a', 0, 'b'}}),                    // odd length
        concat({good, {1}}),
        concat({good, {1, 2}}),
        concat({good, {1, 2, 3}}),
        concat({header(), le32(0xFFFFFFFF)}),
    };
    for (const Bytes& c : cases) EXPECT_FALSE(app::parse_handover_message(c)) << c.size();
    EXPECT_TRUE(app::parse_handover_message(good));
}

TEST(HandoverEntry, RelativePathsBecomeAbsoluteLinksStayAsGiven) {
    std::string cwd = fs::current_path().native();
    EXPECT_EQ(app::handover_entry("sub/../x.pdf"), (fs::path(cwd) / "x.pdf").native());
    EXPECT_EQ(app::handover_entry("/a/./b/../c.pdf"), "/a/c.pdf");
    EXPECT_EQ(app::handover_entry(" https://x.org "), " https://x.org ");
}

template <typename F>
bool eventually(F condition) {
    for (int i = 0; i < 500; ++i) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(SingleInstance, SecondLaunchHandsItsFilesToTheOwnerListener) {
    CaptureSink capture;
    auto location = velto::ipc::channel_location_in(fresh_folder("handover"));
    app::ChannelClaim first = app::claim_single_instance({"/own.pdf"}, false, location);
    ASSERT_EQ(first.outcome, app::ClaimOutcome::Owner);

    auto queue = std::make_shared<app::OpenRequestQueue>();
    queue->push({"/own.pdf"});  // the owner's own files come first
    ASSERT_TRUE(app::start_open_request_listener(queue, std::move(*first.channel)));

    app::ChannelClaim second = app::claim_single_instance({"rel.pdf", " https://x.org "}, false, location);
    EXPECT_EQ(second.outcome, app::ClaimOutcome::HandedOver);
    EXPECT_TRUE(capture.contains(Level::Info, kTarget, "fichiers remis à la fenêtre déjà ouverte"));

    std::vector<std::string> paths, links;
    bool attention = false;
    ASSERT_TRUE(eventually([&] {
        app::TakenRequests t = queue->take(nullptr);
        paths.insert(paths.end(), t.paths.begin(), t.paths.end());
        links.insert(links.end(), t.links.begin(), t.links.end());
        attention = attention || t.attention_requested;
        return attention;
    }));
    EXPECT_EQ(paths, (std::vector<std::string>{"/own.pdf", (fs::current_path() / "rel.pdf").native()}));
    EXPECT_EQ(links, (std::vector<std::string>{"https://x.org"}));
    EXPECT_TRUE(
        capture.contains(Level::Info, kTarget, "lancement suivant : 2 fichier(s) ou lien(s) reçu(s)"));

    // A launch without files only asks for the window.
    EXPECT_EQ(app::claim_single_instance({}, false, location).outcome, app::ClaimOutcome::HandedOver);
    ASSERT_TRUE(eventually([&] { return queue->take(nullptr).attention_requested; }));
}

TEST(SingleInstance, ListenerDropsMalformedMessagesAndGoesOn) {
    CaptureSink capture;
    auto location = velto::ipc::channel_location_in(fresh_folder("malformed"));
    auto owned = velto::ipc::create_channel(location);
    ASSERT_TRUE(owned);
    auto queue = std::make_shared<app::OpenRequestQueue>();
    ASSERT_TRUE(app::start_open_request_listener(queue, std::move(*owned)));
    Bytes bad = concat({header(), le32(2), {'a', 0}, {7}});
    ASSERT_TRUE(velto::ipc::send_to_channel(location, bad, 4, std::chrono::milliseconds(500),
                                            std::chrono::seconds(5)));
    ASSERT_TRUE(eventually([&] {
        return capture.contains(Level::Warn, kTarget, "message d'un lancement suivant illisible (25 octets)");
    }));
    EXPECT_TRUE(velto::ipc::send_to_channel(location, app::build_handover_message({"/x"}), 4,
                                            std::chrono::milliseconds(500), std::chrono::seconds(5)));
    ASSERT_TRUE(eventually([&] { return queue->take(nullptr).paths == std::vector<std::string>{"/x"}; }));
}

TEST(SingleInstance, RelaunchWaitsForThePredecessorToRelease) {
    CaptureSink capture;
    auto location = velto::ipc::channel_location_in(fresh_folder("relaunch"));
    auto predecessor = velto::ipc::create_channel(location);
    ASSERT_TRUE(predecessor);
    std::thread release([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        *predecessor = velto::ipc::OwnedChannel();
    });
    app::ChannelClaim claim = app::claim_single_instance({"/x.pdf"}, true, location);
    release.join();
    EXPECT_EQ(claim.outcome, app::ClaimOutcome::Owner);
}

TEST(SingleInstance, RelaunchGivesUpAfterItsAttempts) {
    CaptureSink capture;
    auto location = velto::ipc::channel_location_in(fresh_folder("relaunch-fail"));
    auto holder = velto::ipc::create_channel(location);
    ASSERT_TRUE(holder);
    app::ClaimTiming fast;
    fast.relaunch_attempts = 5;
    fast.relaunch_pause = std::chrono::milliseconds(1);
    EXPECT_EQ(app::claim_single_instance({}, true, location, fast).outcome, app::ClaimOutcome::NoChannel);
    EXPECT_TRUE(capture.contains(Level::Warn, kTarget, "instance unique indisponible après la relance : "));
}

TEST(SingleInstance, OwnerThatNeverReadsMakesALaterLaunchGoOnAlone) {
    // The owner holds the lock but its queue is full and nobody accepts.
    CaptureSink capture;
    auto location = velto::ipc::channel_location_in(fresh_folder("busy"));
    auto holder = velto::ipc::create_channel(location);
    ASSERT_TRUE(holder);
    app::ClaimTiming fast;
    fast.busy_wait = std::chrono::milliseconds(20);
    fast.write_timeout = std::chrono::milliseconds(200);
    // Fill the backlog with connections nobody accepts.
    std::vector<app::ChannelClaim> fillers;
    for (int i = 0; i < 3; ++i) fillers.push_back(app::claim_single_instance({}, false, location, fast));
    app::ChannelClaim late = app::claim_single_instance({"/x.pdf"}, false, location, fast);
    EXPECT_EQ(late.outcome, app::ClaimOutcome::NoChannel);
    EXPECT_TRUE(capture.contains(Level::Warn, kTarget, "instance unique indisponible : "));
}

}  // namespace
