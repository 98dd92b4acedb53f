#include "core/saved_xref_table.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "pdf_bytes.h"

using namespace core;

namespace {

// Objects 1.. at their offsets, then a table and trailer written as given:
// `table` receives the offsets and returns the text after "xref\n".
template <typename Table>
std::string with_table(const std::vector<std::string>& objects, Table table, const std::string& trailer) {
    std::string pdf = "%PDF-1.7\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n" + table(offsets) + trailer + "\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

std::string entry(std::size_t offset, const std::string& generation = "00000",
                  const std::string& kind = "n") {
    char line[40];
    std::snprintf(line, sizeof line, "%010zu %s %s \n", offset, generation.c_str(), kind.c_str());
    return line;
}

std::string plain_table(const std::vector<std::size_t>& offsets) {
    std::string t = "0 " + std::to_string(offsets.size() + 1) + "\n" + entry(0, "65535", "f");
    for (std::size_t off : offsets) t += entry(off);
    return t;
}

const std::vector<std::string> kTwo = {"<</Type/Catalog>>", "<</A 1>>"};

}  // namespace

TEST(SavedXrefTable, WhichFilesGiveARecord) {
    struct Case {
        std::string name;
        std::string bytes;
        std::optional<std::size_t> entries;
    };
    const Case cases[] = {
        {"plain", with_table(kTwo, plain_table, "trailer\n<</Size 3/Root 1 0 R>>"), 2},
        {"keyword glued", with_table(kTwo, plain_table, "trailer<</Size 3/Root 1 0 R>>"), 2},
        {"prev", with_table(kTwo, plain_table, "trailer\n<</Size 3/Root 1 0 R/Prev 9>>"), std::nullopt},
        {"hybrid", with_table(kTwo, plain_table, "trailer\n<</Size 3/XRefStm 9>>"), std::nullopt},
        {"stream section", "%PDF-1.7\n1 0 obj\n<</Type/XRef>>\nendobj\nstartxref\n9\n%%EOF\n", std::nullopt},
        {"count over bound",
         with_table(
             kTwo, [](auto&) { return std::string("0 100000\n"); }, "trailer\n<<>>"),
         std::nullopt},
        {"number overflow",
         with_table(
             kTwo, [](auto& o) { return "4294967295 2\n" + entry(o[0]) + entry(o[1]); }, "trailer\n<<>>"),
         std::nullopt},
        {"generation overflow",
         with_table(
             kTwo, [](auto& o) { return "1 1\n" + entry(o[0], "70000"); }, "trailer\n<<>>"),
         std::nullopt},
        {"free head at 65536",
         with_table(
             kTwo, [](auto& o) { return "0 2\n" + entry(0, "65536", "f") + entry(o[0]); }, "trailer\n<<>>"),
         1},
        {"plus sign",
         with_table(
             kTwo, [](auto& o) { return "1 1\n+" + std::to_string(o[0]) + " 0 n\n"; }, "trailer\n<<>>"),
         1},
        {"lone sign",
         with_table(
             kTwo, [](auto&) { return std::string("1 1\n+ 0 n\n"); }, "trailer\n<<>>"),
         std::nullopt},
        {"cut entry",
         with_table(
             kTwo, [](auto&) { return std::string("1 2\n"); }, ""),
         std::nullopt},
    };
    for (const Case& c : cases) {
        const auto record = read_saved_objects(c.bytes);
        EXPECT_EQ(record.has_value(), c.entries.has_value()) << c.name;
        if (record && c.entries) {
            EXPECT_EQ(record->entries.size(), *c.entries) << c.name;
        }
    }
}

TEST(SavedXrefTable, LaterSubsectionReplacesAnEntry) {
    const std::string bytes = with_table(
        {"<</Type/Catalog>>", "<</A 1>>", "<</A 2>>", "<</A 3>>", "<</A 5>>"},
        [](auto& o) { return "5 1\n" + entry(o[3]) + "5 1\n" + entry(o[4]); }, "trailer\n<<>>");
    const auto record = read_saved_objects(bytes);
    ASSERT_TRUE(record);
    const auto five = saved_object(*record, 5, 0);
    ASSERT_TRUE(five);
    EXPECT_NE(fdf_dict_lookup(*five, "A"), nullptr);
    EXPECT_EQ(*fdf_dict_lookup(*five, "A"), FdfValue{5.0});
}

TEST(SavedXrefTable, ObjectsAreCheckedAgainstTheirHeaders) {
    const std::string bytes = with_table(
        {"<</Type/Catalog>>", "<</A 1>>", "<</A 2>>"},
        [](auto& o) {
            // Object 3 is listed at object 2's offset.
            return "0 4\n" + entry(0, "65535", "f") + entry(o[0]) + entry(o[1]) + entry(o[1]);
        },
        "trailer\n<</Size 4/Root 1 0 R/Root 2 0 R>>");
    const auto record = read_saved_objects(bytes);
    ASSERT_TRUE(record);
    EXPECT_TRUE(saved_object(*record, 2, 0));
    EXPECT_FALSE(saved_object(*record, 2, 1));
    EXPECT_FALSE(saved_object(*record, 3, 0));
    const FdfValue* root = fdf_dict_lookup(record->trailer, "Root");
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(*root, (FdfValue{FdfValue::Reference{2, 0}}));
}

TEST(SavedXrefTable, HeaderForms) {
    for (auto [body, readable] : {std::pair{std::string("1 0 obj<</A 1>>"), true},
                                  {std::string("1 0 %c\nobj <</A 1>>"), true},
                                  {std::string("1 0 objx <</A 1>>"), false}}) {
        const std::string bytes = "%PDF-1.7\n" + body + "\nendobj\nxref\n1 1\n" + entry(9) +
                                  "trailer\n<<>>\nstartxref\n" + std::to_string(9 + body.size() + 8) +
                                  "\n%%EOF";
        const auto record = read_saved_objects(bytes);
        ASSERT_TRUE(record) << body;
        EXPECT_EQ(saved_object(*record, 1, 0).has_value(), readable) << body;
    }
}

TEST(SavedXrefTable, ReferenceChains) {
    auto chain = [](int links) {
        // Object k refers to k + 1; the last is a dictionary.
        std::vector<std::string> objects;
        for (int k = 1; k <= links; ++k) objects.push_back(std::to_string(k + 1) + " 0 R");
        objects.push_back("<</End true>>");
        return with_table(objects, plain_table, "trailer\n<<>>");
    };
    for (auto [links, resolves] : {std::pair{31, true}, {32, false}}) {
        const std::string bytes = chain(links - 1);
        const auto record = read_saved_objects(bytes);
        ASSERT_TRUE(record);
        const auto value = resolve_saved_value(*record, FdfValue{FdfValue::Reference{1, 0}});
        EXPECT_EQ(value.has_value(), resolves) << links;
    }
    const std::string loop = with_table({"1 0 R"}, plain_table, "trailer\n<<>>");
    const auto record = read_saved_objects(loop);
    ASSERT_TRUE(record);
    EXPECT_FALSE(resolve_saved_value(*record, FdfValue{FdfValue::Reference{1, 0}}));
}
