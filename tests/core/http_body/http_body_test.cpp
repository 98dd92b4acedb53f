#include "core/http_body.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using core::BodyChunked;
using core::BodyLength;
using core::BodyUntilClose;
using Headers = std::vector<core::HttpHeader>;

TEST(ResponseBodyFraming, FramingFromHeaders) {
    struct Case {
        const char* what;
        Headers headers;
        core::BodyFraming expected;
    };
    const std::vector<Case> cases = {
        {"chunked anywhere, any case", {{"Transfer-ENCODING", "gzip, CHUNKED"}}, BodyChunked{}},
        {"only the first transfer-encoding counts",
         {{"transfer-encoding", "gzip"}, {"Transfer-Encoding", "chunked"}, {"content-length", "7"}},
         BodyLength{7}},
        {"first transfer-encoding without chunked, no length",
         {{"transfer-encoding", "gzip"}, {"transfer-encoding", "chunked"}},
         BodyUntilClose{}},
        {"chunked wins over a length",
         {{"Content-Length", "5"}, {"Transfer-Encoding", "chunked"}},
         BodyChunked{}},
        {"plus sign", {{"Content-Length", "+12"}}, BodyLength{12}},
        {"first length counts", {{"content-length", "3"}, {"Content-Length", "x"}}, BodyLength{3}},
        {"largest length", {{"Content-Length", "18446744073709551615"}}, BodyLength{18446744073709551615ULL}},
        {"name must match in full",
         {{"Content-Length-X", "3"}, {"X-Transfer-Encoding", "chunked"}},
         BodyUntilClose{}},
        {"no framing header", {{"Server", "x"}}, BodyUntilClose{}},
    };
    for (const Case& c : cases) {
        auto framing = core::response_body_framing(c.headers);
        ASSERT_TRUE(framing) << c.what;
        EXPECT_EQ(*framing, c.expected) << c.what;
    }
}

TEST(ResponseBodyFraming, UnreadableLengths) {
    for (const char* value : {"", "+", "-5", "12 ", " 12", "1a", "18446744073709551616", "++1"}) {
        auto framing = core::response_body_framing({{"Content-Length", value}});
        EXPECT_FALSE(framing) << "'" << value << "'";
    }
    EXPECT_STREQ(core::kUnreadableLengthText, "longueur annoncée illisible");
}

}  // namespace
