#include <gtest/gtest.h>

#include "core/http.h"

using namespace core;

TEST(HttpAddress, Splits) {
    struct Case {
        const char* address;
        const char* host;
        std::uint16_t port;
        const char* path;
        bool secure;
        const char* host_header;
    };
    const Case cases[] = {
        {"http://example.org", "example.org", 80, "/", false, "example.org"},
        {"https://h:8443/a/b?x=1#frag", "h", 8443, "/a/b?x=1", true, "h:8443"},
        {"http://h?x=1", "h", 80, "/?x=1", false, "h"},
        {"http://[::1]:8080/", "::1", 8080, "/", false, "[::1]:8080"},
        {"http://[::1]", "::1", 80, "/", false, "[::1]"},
        {"http://h:+81", "h", 81, "/", false, "h:81"},
        {"https://h:443/", "h", 443, "/", true, "h"},
        {"  http://h/ \n", "h", 80, "/", false, "h"},
    };
    for (const auto& c : cases) {
        auto a = split_http_url(c.address);
        ASSERT_TRUE(a) << c.address;
        EXPECT_EQ(a->host, c.host) << c.address;
        EXPECT_EQ(a->port, c.port) << c.address;
        EXPECT_EQ(a->path, c.path) << c.address;
        EXPECT_EQ(a->secure, c.secure) << c.address;
        EXPECT_EQ(http_host_header(*a), c.host_header) << c.address;
    }
}

TEST(HttpAddress, Refuses) {
    struct Case {
        const char* address;
        HttpAddressError error;
    };
    const Case cases[] = {
        {"http://h:", HttpAddressError::InvalidPort},      {"http://h:70000", HttpAddressError::InvalidPort},
        {"http://h:-1", HttpAddressError::InvalidPort},    {"http://u:p@h/", HttpAddressError::InvalidAddress},
        {"http:///x", HttpAddressError::InvalidAddress},   {"http://h st/", HttpAddressError::InvalidAddress},
        {"http://[::1/", HttpAddressError::InvalidAddress}, {"HTTP://h/", HttpAddressError::WrongScheme},
        {"ftp://h/", HttpAddressError::WrongScheme},       {"http://h\xC2\xA0x/", HttpAddressError::InvalidAddress},
    };
    for (const auto& c : cases) {
        auto a = split_http_url(c.address);
        ASSERT_FALSE(a) << c.address;
        EXPECT_EQ(a.error(), c.error) << c.address;
    }
    EXPECT_STREQ(http_address_error_text(HttpAddressError::InvalidPort), "port du serveur invalide");
}
