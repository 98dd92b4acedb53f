#include "core/xmp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string kDate = "2025-06-01T10:00:00+01:00";  // 5 bytes longer than ...Z

std::string packet(const std::string& body, std::size_t padding_spaces) {
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
           "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">" +
           body + "</rdf:RDF></x:xmpmeta>\n" + std::string(padding_spaces, ' ') + "\n<?xpacket end=\"w\"?>";
}

const std::string kElementBody =
    "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">"
    "<xmp:ModifyDate>2020-01-01T00:00:00Z</xmp:ModifyDate></rdf:Description>";

TEST(XmpDates, ElementValueRewrittenAndLengthKeptFromPadding) {
    const std::string in = packet(kElementBody, 2000);
    auto out = core::update_xmp_dates(in, kDate);
    ASSERT_TRUE(out) << out.error();
    EXPECT_EQ(out->size(), in.size());
    EXPECT_NE(out->find("<xmp:ModifyDate>" + kDate + "</xmp:ModifyDate>"), std::string::npos);
    EXPECT_NE(out->find(std::string(1995, ' ') + "\n<?xpacket end"), std::string::npos);

    // Going back to a shorter date puts the spaces back.
    auto back = core::update_xmp_dates(*out, "2020-01-01T00:00:00Z");
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, in);
}

TEST(XmpDates, GrowsWithoutPaddingOrTrailer) {
    const std::string no_padding = packet(kElementBody, 0);
    auto out = core::update_xmp_dates(no_padding, kDate);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->size(), no_padding.size() + 5);

    const std::string no_trailer =
        "<a xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"><xmp:ModifyDate>x</xmp:ModifyDate>"
        "</a>      ";
    out = core::update_xmp_dates(no_trailer, kDate);
    ASSERT_TRUE(out);
    EXPECT_EQ(*out, "<a xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"><xmp:ModifyDate>" + kDate +
                        "</xmp:ModifyDate></a>      ");
}

TEST(XmpDates, NamespaceDecidesNotPrefix) {
    struct Case {
        std::string body;
        bool rewritten;
    };
    const std::vector<Case> cases = {
        // The XMP basic namespace under another prefix.
        {"<rdf:Description xmlns:q=\"http://ns.adobe.com/xap/1.0/\"><q:MetadataDate>old</q:MetadataDate>"
         "</rdf:Description>",
         true},
        // Default namespace on the element.
        {"<rdf:Description><MetadataDate xmlns=\"http://ns.adobe.com/xap/1.0/\">old</MetadataDate>"
         "</rdf:Description>",
         true},
        // "xmp" bound to another namespace.
        {"<rdf:Description xmlns:xmp=\"http://example.com/\"><xmp:ModifyDate>old</xmp:ModifyDate>"
         "</rdf:Description>",
         false},
        // "xap" used without declaration.
        {"<rdf:Description><xap:ModifyDate>old</xap:ModifyDate></rdf:Description>", true},
        // An unprefixed element without a default namespace.
        {"<rdf:Description><ModifyDate>old</ModifyDate></rdf:Description>", false},
        // The binding ends with the element that declared it.
        {"<rdf:Description><b xmlns:xmp=\"http://example.com/\"/><xmp:ModifyDate>old</xmp:ModifyDate>"
         "</rdf:Description>",
         true},
        // Child elements (a language alternative) spoil the element.
        {"<rdf:Description xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"><xmp:ModifyDate><rdf:Alt><rdf:li>old"
         "</rdf:li></rdf:Alt></xmp:ModifyDate></rdf:Description>",
         false},
    };
    for (const Case& c : cases) {
        const std::string in = packet(c.body, 0);
        auto out = core::update_xmp_dates(in, kDate);
        ASSERT_TRUE(out) << c.body << ": " << out.error();
        EXPECT_EQ(out->find(kDate) != std::string::npos, c.rewritten) << c.body;
        EXPECT_EQ(out->find(">old<") == std::string::npos, c.rewritten) << c.body;
    }
}

TEST(XmpDates, AttributesAndElementsInOnePass) {
    const std::string body =
        "<rdf:Description xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:ModifyDate=\"a\" "
        "xmp:MetadataDate='b' ModifyDate=\"plain\"/>"
        "<rdf:Description xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"><xmp:MetadataDate>c</xmp:MetadataDate>"
        "</rdf:Description>";
    auto out = core::update_xmp_dates(packet(body, 100), "D");
    ASSERT_TRUE(out) << out.error();
    EXPECT_NE(out->find("xmp:ModifyDate=\"D\" xmp:MetadataDate='D' ModifyDate=\"plain\""), std::string::npos);
    EXPECT_NE(out->find("<xmp:MetadataDate>D</xmp:MetadataDate>"), std::string::npos);
}

TEST(XmpDates, MalformedPacketIsAnError) {
    for (const std::string& bad :
         {packet("<rdf:Description xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" xmp:ModifyDate=a/>", 0),
          packet("<xmp:ModifyDate>x</xmp:MetadataDate>", 0),
          std::string("<!DOCTYPE x [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><x>&e;</x>")}) {
        auto out = core::update_xmp_dates(bad, kDate);
        ASSERT_FALSE(out) << bad;
        EXPECT_NE(out.error().find("ligne "), std::string::npos);
    }
}

}  // namespace

namespace {

// Many declarations in scope and many candidate names: the rewrite stays
// linear (a quadratic lookup would not finish).
TEST(XmpDates, ManyDeclarationsAndDates) {
    std::string body = "<rdf:Description xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"";
    for (int i = 0; i < 100000; ++i) body += " xmlns:p" + std::to_string(i) + "=\"u\"";
    body += ">";
    for (int i = 0; i < 100000; ++i) body += "<xmp:ModifyDate>x</xmp:ModifyDate>";
    body += "</rdf:Description>";
    auto out = core::update_xmp_dates(packet(body, 0), "D");
    ASSERT_TRUE(out);
    EXPECT_EQ(out->find(">x<"), std::string::npos);
}

}  // namespace
