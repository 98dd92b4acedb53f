#include "app/args.h"

#include <gtest/gtest.h>

#include "app/open_requests.h"

namespace {

TEST(ArgumentToPath, FileAddresses) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"FILE:///C:/A%20B/c.pdf", "C:/A B/c.pdf"},
        {"file://localhost/C:/x.pdf", "C:/x.pdf"},
        {"file://LOCALHOST/C:/x.pdf", "file://LOCALHOST/C:/x.pdf"},
        {"file://localhost", "file://localhost"},
        {"file://", "file://"},
        {"file:///c%3a/x", "c:/x"},
        {"file:///tmp/%ZZ.pdf", "/tmp/%ZZ.pdf"},
        {"file:///tmp/a%2", "/tmp/a%2"},
        {"file:///x/%FF.pdf", "file:///x/%FF.pdf"},
        {"file://server/share/x.pdf", "file://server/share/x.pdf"},
        {"file:///home/u/r%C3%A9sum%C3%A9.pdf", "/home/u/résumé.pdf"},
        {"/plain/path.pdf", "/plain/path.pdf"},
        {"relative.pdf", "relative.pdf"},
        {"file:///\xff", "file:///\xff"},
    };
    for (const Case& c : cases) EXPECT_EQ(app::argument_to_path(c.in), c.out) << c.in;
}

TEST(ClassifyOpenArgument, LinksAndPaths) {
    struct Case {
        const char* in;
        std::optional<std::string> link;
    };
    const Case cases[] = {
        {"  HTTPS://example.org/a \u00A0", "HTTPS://example.org/a"},
        {"http://x", "http://x"},
        {"http:/x", std::nullopt},
        {"mailto:x", std::nullopt},
        {"zezividi:anything", "zezividi:anything"},
        {" ZeZiViDi:", "ZeZiViDi:"},
        {"file:///tmp/x.pdf", std::nullopt},
        {"C:/x.pdf", std::nullopt},
        {"/tmp/no-colon.pdf", std::nullopt},
        {"\xff"
         "http://x",
         std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(app::classify_open_argument(c.in), c.link) << c.in;
}

TEST(OpenRequests, EmptyArgumentsAreDroppedAndSpacesKept) {
    EXPECT_EQ(app::open_requests_from_arguments({"", "  ", "file:///a%20b"}),
              (std::vector<std::string>{"  ", "/a b"}));
}

TEST(InitialPath, OnlyAFirstPathIsTakenApart) {
    std::vector<std::string> requests{"/a.pdf", "https://x.org", "/b.pdf"};
    EXPECT_EQ(app::take_initial_path(requests), "/a.pdf");
    EXPECT_EQ(requests, (std::vector<std::string>{"https://x.org", "/b.pdf"}));
    EXPECT_FALSE(app::take_initial_path(requests));
    EXPECT_EQ(requests.size(), 2u);
    std::vector<std::string> none;
    EXPECT_FALSE(app::take_initial_path(none));
}

struct CountingWindow : app::WindowWaker {
    std::vector<std::string> calls;
    void request_repaint() override { calls.push_back("repaint"); }
    void restore() override { calls.push_back("restore"); }
    void focus() override { calls.push_back("focus"); }
};

TEST(OpenRequestQueue, PushesWaitSilentlyUntilTheFirstFrameThenWakeTheWindow) {
    app::OpenRequestQueue queue;
    queue.push({"/a.pdf", " https://x.org ", "/b.pdf"});
    auto window = std::make_shared<CountingWindow>();
    app::TakenRequests taken = app::take_open_requests(queue, window);
    EXPECT_EQ(taken.paths, (std::vector<std::string>{"/a.pdf", "/b.pdf"}));
    EXPECT_EQ(taken.links, (std::vector<std::string>{"https://x.org"}));
    EXPECT_FALSE(taken.attention_requested);
    EXPECT_TRUE(window->calls.empty());

    queue.push({"/c.pdf", "/d.pdf"});
    queue.push({});
    EXPECT_EQ(window->calls, (std::vector<std::string>{"repaint"}));
    taken = app::take_open_requests(queue, window);
    EXPECT_EQ(taken.paths.size(), 2u);
    taken = app::take_open_requests(queue, window);
    EXPECT_TRUE(taken.paths.empty());
}

TEST(OpenRequestQueue, AttentionRestoresThenFocusesAndOpensNothing) {
    app::OpenRequestQueue queue;
    auto window = std::make_shared<CountingWindow>();
    app::take_open_requests(queue, window);
    app::request_attention(queue);
    app::TakenRequests taken = app::take_open_requests(queue, window);
    EXPECT_TRUE(taken.attention_requested);
    EXPECT_TRUE(taken.paths.empty());
    EXPECT_EQ(window->calls, (std::vector<std::string>{"repaint", "restore", "focus"}));
    EXPECT_FALSE(app::take_open_requests(queue, window).attention_requested);
}

}  // namespace
