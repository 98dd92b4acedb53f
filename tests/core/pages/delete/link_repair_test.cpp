#include <gtest/gtest.h>

#include "core/pages/link_label_repair.h"
#include "core/pages/saved_link_check.h"
#include "pdf_bytes.h"

using namespace core;
using kestrum::PdfObject;

namespace {

PdfObject array(std::vector<PdfObject> items) {
    return PdfObject(kestrum::PdfArray(std::move(items)));
}
PdfObject dict_d(PdfObject d) {
    kestrum::PdfDictionary dict;
    dict.insert("D", std::move(d));
    return PdfObject(std::move(dict));
}

}  // namespace

TEST(LinkRepair, WhichDestinationsDangle) {
    kestrum::PdfObjectDocument doc;
    LinkRepairContext context;
    context.document = &doc;
    context.remaining_pages = {{3, 0}};
    // n1 -> n2 -> n3 -> n4 -> n5 -> [null /Fit]
    for (int k = 1; k <= 4; ++k) {
        context.named_destinations["n" + std::to_string(k)] = PdfObject::name("n" + std::to_string(k + 1));
    }
    context.named_destinations["n5"] = array({PdfObject::null(), PdfObject::name("Fit")});
    context.named_destinations["kept"] = array({PdfObject::reference(3, 0), PdfObject::name("Fit")});

    struct Case {
        std::string name;
        PdfObject destination;
        bool dangling;
    };
    const Case cases[] = {
        {"null first", array({PdfObject::null(), PdfObject::name("Fit")}), true},
        {"page number", array({PdfObject::integer(3), PdfObject::name("Fit")}), false},
        {"removed page", array({PdfObject::reference(9, 0), PdfObject::name("Fit")}), true},
        {"remaining page", array({PdfObject::reference(3, 0)}), false},
        {"empty", array({}), false},
        {"name to a kept page", PdfObject::string("kept"), false},
        {"unknown name", PdfObject::name("none"), false},
        {"four look-ups", PdfObject::name("n2"), true},
        {"five look-ups", PdfObject::name("n1"), false},
        {"four /D", dict_d(dict_d(dict_d(dict_d(array({PdfObject::null()}))))), true},
        {"five /D", dict_d(dict_d(dict_d(dict_d(dict_d(array({PdfObject::null()})))))), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(destination_is_dangling(context, c.destination), c.dangling) << c.name;

    kestrum::PdfDictionary uri;
    uri.insert("S", PdfObject::name("URI"));
    kestrum::PdfDictionary link;
    link.insert("A", PdfObject(uri));
    EXPECT_FALSE(link_action_is_dangling(context, link));
    kestrum::PdfDictionary go_to;
    go_to.insert("S", PdfObject::name("GoTo"));
    go_to.insert("D", PdfObject::string("n5"));
    link.insert("A", PdfObject(go_to));
    EXPECT_TRUE(link_action_is_dangling(context, link));
}

TEST(SavedLinkCheck, ReadsOnlyWhatItNeeds) {
    // Pages 3 and 4 remain; object 5 stands for a removed page.
    auto with = [](const std::string& catalog_extra, const std::string& page_extra,
                   const std::vector<std::string>& more = {}) {
        std::vector<std::string> objects{"<</Type/Catalog/Pages 2 0 R" + catalog_extra + ">>",
                                         "<</Type/Pages/Kids[3 0 R 4 0 R]/Count 2>>",
                                         "<</Type/Page/Parent 2 0 R" + page_extra + ">>",
                                         "<</Type/Page/Parent 2 0 R>>", "<</Type/Filler>>"};
        objects.insert(objects.end(), more.begin(), more.end());
        return test_support::pdf_from_objects(objects);
    };
    struct Case {
        std::string name;
        std::string bytes;
        std::uint64_t pages;
        SavedLinkCheck result;
    };
    const Case cases[] = {
        {"nothing", with("", ""), 2, SavedLinkCheck::NoDestinations},
        {"link to a remaining page", with("", "/Annots[<</Subtype/Link/Dest[4 0 R/Fit]>>]"), 2,
         SavedLinkCheck::Intact},
        {"link to a removed page", with("", "/Annots[<</Subtype/Link/Dest[5 0 R/Fit]>>]"), 2,
         SavedLinkCheck::Dangling},
        {"goto action, null page", with("", "/Annots[6 0 R]", {"<</Subtype/Link/A<</S/GoTo/D[null/Fit]>>>>"}),
         2, SavedLinkCheck::Dangling},
        {"name alone", with("", "/Annots[<</Subtype/Link/Dest/chap1>>]"), 2, SavedLinkCheck::Intact},
        {"named destination", with("/Dests<</chap1[5 0 R/Fit]>>", ""), 2, SavedLinkCheck::Dangling},
        {"name tree",
         with("/Names<</Dests 6 0 R>>", "", {"<</Kids[7 0 R 6 0 R]>>", "<</Names[(a)[4 0 R](b)]>>"}), 2,
         SavedLinkCheck::Intact},
        {"name tree dangling", with("/Names<</Dests<</Names[(a)[5 0 R]]>>>>", ""), 2,
         SavedLinkCheck::Dangling},
        {"another page count", with("", ""), 3, SavedLinkCheck::Unreadable},
        {"page tree loop",
         test_support::pdf_from_objects({"<</Type/Catalog/Pages 2 0 R>>",
                                         "<</Type/Pages/Kids[3 0 R 2 0 R]/Count 2>>", "<</Type/Page>>"}),
         2, SavedLinkCheck::Unreadable},
    };
    for (const Case& c : cases) EXPECT_EQ(check_saved_links(c.bytes, c.pages), c.result) << c.name;
}
