#include "velto/xml.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using velto::xml::Tokenizer;
using velto::xml::TokenKind;

// Runs the tokenizer to the end: the error's text, or "" when well formed.
std::string tokenize_all(std::string_view text) {
    Tokenizer t(text);
    for (int guard = 0; guard < 10000; ++guard) {
        auto token = t.next();
        if (!token) return token.error().message;
        if (token->kind == TokenKind::End) return "";
    }
    return "no end";
}

bool xmllint_accepts(const std::string& text) {
    static std::atomic<int> counter{0};
    const auto path = std::filesystem::path(testing::TempDir()) /
                      ("velto-xml-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".xml");
    std::ofstream(path, std::ios::binary) << text;
    // --nonet and no entity options: xmllint reads nothing beyond the file.
    const std::string cmd = "xmllint --noout --nonet '" + path.string() + "' >/dev/null 2>&1";
    const int rc = std::system(cmd.c_str());
    std::filesystem::remove(path);
    return rc == 0;
}

TEST(XmlTokenizer, TokensCarryRawNamesValuesAndPositions) {
    const std::string text =
        "<?xpacket begin='' id='W5M0'?><x:a xmlns:x=\"u\" k='1 &amp; 2'>t&lt;<!-- c "
        "--><b/><![CDATA[<z>]]></x:a>";
    Tokenizer t(text);
    std::vector<velto::xml::Token> tokens;
    for (;;) {
        auto token = t.next();
        ASSERT_TRUE(token) << token.error().message;
        tokens.push_back(*token);
        if (token->kind == TokenKind::End) break;
    }
    ASSERT_EQ(tokens.size(), 8u);
    EXPECT_EQ(tokens[0].kind, TokenKind::ProcessingInstruction);
    EXPECT_EQ(tokens[0].name, "xpacket");
    EXPECT_EQ(tokens[1].kind, TokenKind::StartTag);
    EXPECT_EQ(tokens[1].name, "x:a");
    ASSERT_EQ(tokens[1].attributes.size(), 2u);
    EXPECT_EQ(tokens[1].attributes[1].name, "k");
    EXPECT_EQ(tokens[1].attributes[1].value, "1 &amp; 2");
    EXPECT_EQ(text.substr(tokens[1].attributes[1].value_begin, 9), "1 &amp; 2");
    EXPECT_EQ(text.substr(tokens[1].end, 1), "t");
    EXPECT_EQ(tokens[2].kind, TokenKind::Text);
    EXPECT_EQ(tokens[2].text, "t&lt;");
    EXPECT_EQ(tokens[3].kind, TokenKind::Comment);
    EXPECT_EQ(tokens[4].kind, TokenKind::EmptyTag);
    EXPECT_EQ(tokens[4].depth, 1u);
    EXPECT_EQ(tokens[5].kind, TokenKind::CData);
    EXPECT_EQ(tokens[5].text, "<z>");
    EXPECT_EQ(tokens[6].kind, TokenKind::EndTag);
    EXPECT_EQ(tokens[6].depth, 0u);
    EXPECT_EQ(text.substr(tokens[6].begin, 2), "</");
}

// Each case is judged by the tokenizer and by libxml2; they must agree.
TEST(XmlTokenizer, WellFormednessAgreesWithLibxml2) {
    struct Case {
        std::string text;
        bool well_formed;
    };
    const std::vector<Case> cases = {
        {"<a/>", true},
        {"\xEF\xBB\xBF<?xml version='1.0'?><a/>", true},
        {"<a/>\xEF\xBB\xBF", false},
        {"<?xml version=\"1.0\"?>\n<a b='&#x41;&#65;'>&quot;</a>\n<!-- end -->", true},
        {"<a><b></a></b>", false},
        {"<a>", false},
        {"</a>", false},
        {"<a></a><b/>", false},
        {"x<a/>", false},
        {"<a b=1/>", false},
        {"<a b='1' b='2'/>", false},
        {"<a b='<'/>", false},
        {"<a>&nbsp;</a>", false},
        {"<a>& b</a>", false},
        {"<a>&#0;</a>", false},
        {"<a><!-- x -- y --></a>", false},
        {"<a><!-- x ---></a>", false},
        {"<a><?xml version='1.0'?></a>", false},
        {"", false},
        {"<a b='x'c='y'/>", false},
    };
    const bool oracle = std::system("command -v xmllint >/dev/null 2>&1") == 0;
    for (const Case& c : cases) {
        const std::string error = tokenize_all(c.text);
        EXPECT_EQ(error.empty(), c.well_formed) << c.text << " : " << error;
        if (oracle) {
            EXPECT_EQ(xmllint_accepts(c.text), c.well_formed) << "xmllint on " << c.text;
        }
    }
}

// A document type declaration is refused before anything in it is read,
// so neither a DTD nor an external entity is ever loaded.
TEST(XmlTokenizer, RefusesDocumentTypeDeclarations) {
    const std::string text = "<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><a>&e;</a>";
    Tokenizer t(text);
    auto token = t.next();
    ASSERT_FALSE(token);
    EXPECT_EQ(token.error().offset, 0u);
    EXPECT_NE(token.error().message.find("type de document"), std::string::npos);
    // The failure sticks.
    EXPECT_FALSE(t.next());
    EXPECT_EQ(velto::xml::describe(token.error(), text).rfind("ligne 1, octet 0 : ", 0), 0u);
}

}  // namespace

namespace {

// Every cut of a packet, and deep nesting, ends in an error or the end
// without reading past the text.
TEST(XmlTokenizer, TruncatedAndDeepInputsEnd) {
    const std::string packet =
        "<?xpacket begin='\xEF\xBB\xBF'?><x:xmpmeta xmlns:x='adobe:ns:meta/'><a b=\"&amp;&#x20AC;\"><!-- c "
        "-->"
        "<![CDATA[d]]>t</a></x:xmpmeta><?xpacket end='w'?>";
    const std::size_t root_end = packet.find("</x:xmpmeta>") + 12;
    for (std::size_t n = 0; n < packet.size(); ++n) {
        const std::string error = tokenize_all(std::string_view(packet).substr(0, n));
        // Once the root element is closed, the rest is optional.
        EXPECT_EQ(error.empty(), n == root_end) << n << ": " << error;
    }
    EXPECT_EQ(tokenize_all(packet), "");

    std::string deep;
    for (int i = 0; i < 5000; ++i) deep += "<a>";
    for (int i = 0; i < 5000; ++i) deep += "</a>";
    Tokenizer t(deep);
    std::size_t tokens = 0;
    for (;;) {
        auto token = t.next();
        ASSERT_TRUE(token);
        ++tokens;
        if (token->kind == TokenKind::End) break;
    }
    EXPECT_EQ(tokens, 10001u);
}

}  // namespace

namespace {

TEST(XmlTokenizer, RepeatedAttributeFoundAmongMany) {
    for (std::size_t count : {3u, 15u, 16u, 17u, 200000u}) {
        std::string tag = "<a";
        for (std::size_t i = 0; i < count; ++i) tag += " n" + std::to_string(i) + "=''";
        EXPECT_EQ(tokenize_all(tag + "/>"), "") << count;
        EXPECT_NE(tokenize_all(tag + " n" + std::to_string(count / 2) + "=''/>").find("répété"),
                  std::string::npos)
            << count;
    }
}

}  // namespace
