// Bookmarks, destinations, actions and links.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "../objects/pdf_fixture.h"

using pdf_fixture::build;
using pdf_fixture::Doc;
using pdf_fixture::stream;

namespace {

// Two pages (objects 3 and 4); page 1 carries the annotations in `annots`.
// Objects from 6 on are `more`; object 5 is the empty content.
std::string two_pages(const std::string& annots, const std::string& catalog_extra,
                      const std::vector<std::string>& more) {
    std::vector<std::string> bodies = {
        "<< /Type /Catalog /Pages 2 0 R " + catalog_extra + " >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R] /Count 2 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R /Annots [" + annots + "] >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 5 0 R >>",
        stream("", ""),
    };
    bodies.insert(bodies.end(), more.begin(), more.end());
    return build(bodies);
}

std::string title(FPDF_BOOKMARK bm) {
    unsigned long len = FPDFBookmark_GetTitle(bm, nullptr, 0);
    std::vector<unsigned short> buf(len / 2 + 1);
    FPDFBookmark_GetTitle(bm, buf.data(), len);
    return pdf_fixture::ascii(buf);
}

}  // namespace

TEST(Links, TargetsWithXyzFitHAndUri) {
    Doc d(two_pages("6 0 R 7 0 R 8 0 R 9 0 R", "",
                    {"<< /Type /Annot /Subtype /Link /Rect [100 200 10 20] /Dest [4 0 R /XYZ 72 700 null] >>",
                     "<< /Type /Annot /Subtype /Square /Rect [0 0 5 5] >>",
                     "<< /Type /Annot /Subtype /Link /Rect [0 0 5 5] /A << /S /GoTo /D [4 0 R /FitH 500] >> >>",
                     "<< /Type /Annot /Subtype /Link /Rect [0 0 5 5] /A << /S /URI /URI (https://example.org/a) >> >>"}));
    ASSERT_TRUE(d.page());
    std::vector<FPDF_LINK> links;
    int pos = 0;
    FPDF_LINK link = nullptr;
    std::vector<int> positions;
    while (FPDFLink_Enumerate(d.page(), &pos, &link)) {
        links.push_back(link);
        positions.push_back(pos);
    }
    ASSERT_EQ(links.size(), 3u);  // the square is skipped
    EXPECT_EQ(positions, (std::vector<int>{1, 3, 4}));

    FS_RECTF r;
    ASSERT_TRUE(FPDFLink_GetAnnotRect(links[0], &r));
    EXPECT_FLOAT_EQ(r.left, 10);
    EXPECT_FLOAT_EQ(r.bottom, 20);
    EXPECT_FLOAT_EQ(r.right, 100);
    EXPECT_FLOAT_EQ(r.top, 200);

    // XYZ with a null zoom.
    FPDF_DEST dest = FPDFLink_GetDest(d.doc(), links[0]);
    ASSERT_TRUE(dest);
    EXPECT_EQ(FPDFDest_GetDestPageIndex(d.doc(), dest), 1);
    FPDF_BOOL hx, hy, hz;
    float x, y, z;
    ASSERT_TRUE(FPDFDest_GetLocationInPage(dest, &hx, &hy, &hz, &x, &y, &z));
    EXPECT_TRUE(hx);
    EXPECT_TRUE(hy);
    EXPECT_FALSE(hz);
    EXPECT_FLOAT_EQ(x, 72);
    EXPECT_FLOAT_EQ(y, 700);
    unsigned long n = 9;
    float params[4];
    EXPECT_EQ(FPDFDest_GetView(dest, &n, params), 1u);
    EXPECT_EQ(n, 3u);
    EXPECT_FLOAT_EQ(params[2], 0);

    // FitH through a go-to action.
    EXPECT_EQ(FPDFLink_GetAction(links[0]), nullptr);
    FPDF_ACTION action = FPDFLink_GetAction(links[1]);
    ASSERT_TRUE(action);
    EXPECT_EQ(FPDFAction_GetType(action), 1u);
    dest = FPDFLink_GetDest(d.doc(), links[1]);
    ASSERT_TRUE(dest);
    EXPECT_EQ(FPDFDest_GetView(dest, &n, params), 3u);
    EXPECT_EQ(n, 1u);
    EXPECT_FLOAT_EQ(params[0], 500);
    EXPECT_FALSE(FPDFDest_GetLocationInPage(dest, &hx, &hy, &hz, &x, &y, &z));

    // URI bytes as stored plus NUL.
    action = FPDFLink_GetAction(links[2]);
    EXPECT_EQ(FPDFAction_GetType(action), 3u);
    EXPECT_EQ(FPDFLink_GetDest(d.doc(), links[2]), nullptr);
    unsigned long len = FPDFAction_GetURIPath(d.doc(), action, nullptr, 0);
    ASSERT_EQ(len, 22u);
    std::string uri(len, 'x');
    EXPECT_EQ(FPDFAction_GetURIPath(d.doc(), action, uri.data(), 5), 22u);
    EXPECT_EQ(uri[0], 'x');  // too small: untouched
    FPDFAction_GetURIPath(d.doc(), action, uri.data(), len);
    EXPECT_STREQ(uri.c_str(), "https://example.org/a");
}

TEST(Links, NamedDestinations) {
    // One name through the /Names tree (a string), one through /Dests (a name),
    // one through a dictionary with /D, one unknown.
    Doc d(two_pages("6 0 R 7 0 R 8 0 R 9 0 R",
                    "/Names << /Dests << /Names [(chap1) [4 0 R /Fit] (chap2) << /D [3 0 R /FitV 30] >>] >> >> "
                    "/Dests << /intro [4 0 R /XYZ 1 2 3] >>",
                    {"<< /Type /Annot /Subtype /Link /Rect [0 0 5 5] /Dest (chap1) >>",
                     "<< /Type /Annot /Subtype /Link /Rect [0 0 5 5] /Dest /intro >>",
                     "<< /Type /Annot /Subtype /Link /Rect [0 0 5 5] /A << /S /GoTo /D (chap2) >> >>",
                     "<< /Type /Annot /Subtype /Link /Rect [0 0 5 5] /Dest (nowhere) >>"}));
    struct Want {
        int page;
        unsigned long view;
    } want[] = {{1, 2}, {1, 1}, {0, 4}};
    int pos = 0;
    FPDF_LINK link;
    for (const Want& w : want) {
        ASSERT_TRUE(FPDFLink_Enumerate(d.page(), &pos, &link));
        FPDF_DEST dest = FPDFLink_GetDest(d.doc(), link);
        ASSERT_TRUE(dest) << pos;
        EXPECT_EQ(FPDFDest_GetDestPageIndex(d.doc(), dest), w.page) << pos;
        unsigned long n;
        float params[4];
        EXPECT_EQ(FPDFDest_GetView(dest, &n, params), w.view) << pos;
    }
    ASSERT_TRUE(FPDFLink_Enumerate(d.page(), &pos, &link));
    EXPECT_EQ(FPDFLink_GetDest(d.doc(), link), nullptr);
    EXPECT_FALSE(FPDFLink_Enumerate(d.page(), &pos, &link));
}

TEST(Bookmarks, TreeTitlesCountsAndTargets) {
    Doc d(two_pages("", "/Outlines 6 0 R",
                    {"<< /Type /Outlines /First 7 0 R /Last 8 0 R /Count 3 >>",
                     "<< /Title (One) /Parent 6 0 R /Next 8 0 R /First 9 0 R /Last 9 0 R /Count -1 "
                     "/Dest [4 0 R /XYZ 0 792 0] >>",
                     "<< /Title <FEFF00C900E9> /Parent 6 0 R /Prev 7 0 R /A << /S /GoTo /D [3 0 R /Fit] >> >>",
                     "<< /Title (Child) /Parent 7 0 R >>"}));
    FPDF_BOOKMARK one = FPDFBookmark_GetFirstChild(d.doc(), nullptr);
    ASSERT_TRUE(one);
    EXPECT_EQ(title(one), "One");
    EXPECT_EQ(FPDFBookmark_GetCount(one), -1);
    FPDF_DEST dest = FPDFBookmark_GetDest(d.doc(), one);
    ASSERT_TRUE(dest);
    EXPECT_EQ(FPDFDest_GetDestPageIndex(d.doc(), dest), 1);
    EXPECT_EQ(FPDFBookmark_GetAction(one), nullptr);

    FPDF_BOOKMARK child = FPDFBookmark_GetFirstChild(d.doc(), one);
    ASSERT_TRUE(child);
    EXPECT_EQ(title(child), "Child");
    EXPECT_EQ(FPDFBookmark_GetFirstChild(d.doc(), child), nullptr);
    EXPECT_EQ(FPDFBookmark_GetCount(child), 0);

    FPDF_BOOKMARK two = FPDFBookmark_GetNextSibling(d.doc(), one);
    ASSERT_TRUE(two);
    unsigned long len = FPDFBookmark_GetTitle(two, nullptr, 0);
    ASSERT_EQ(len, 6u);  // two UTF-16 units + NUL
    unsigned short buf[3];
    FPDFBookmark_GetTitle(two, buf, len);
    EXPECT_EQ(buf[0], 0xC9);
    EXPECT_EQ(buf[1], 0xE9);
    EXPECT_EQ(FPDFBookmark_GetDest(d.doc(), two), nullptr);
    FPDF_ACTION action = FPDFBookmark_GetAction(two);
    ASSERT_TRUE(action);
    dest = FPDFAction_GetDest(d.doc(), action);
    ASSERT_TRUE(dest);
    EXPECT_EQ(FPDFDest_GetDestPageIndex(d.doc(), dest), 0);
    EXPECT_EQ(FPDFBookmark_GetNextSibling(d.doc(), two), nullptr);
}

TEST(Bookmarks, SiblingLoopEndsTheWalk) {
    // A -> B -> A ... and B's child points back at A.
    Doc d(two_pages("", "/Outlines 6 0 R",
                    {"<< /First 7 0 R >>", "<< /Title (A) /Next 8 0 R >>", "<< /Title (B) /Next 7 0 R /First 7 0 R >>"}));
    std::vector<std::string> seen;
    for (FPDF_BOOKMARK bm = FPDFBookmark_GetFirstChild(d.doc(), nullptr); bm && seen.size() < 10;
         bm = FPDFBookmark_GetNextSibling(d.doc(), bm))
        seen.push_back(title(bm));
    EXPECT_EQ(seen, (std::vector<std::string>{"A", "B"}));

    // A fresh walk from the top starts over.
    FPDF_BOOKMARK again = FPDFBookmark_GetFirstChild(d.doc(), nullptr);
    ASSERT_TRUE(again);
    EXPECT_TRUE(FPDFBookmark_GetNextSibling(d.doc(), again));

    // B's /First points back at A: a naive recursive walk still ends.
    int calls = 0;
    std::function<void(FPDF_BOOKMARK)> walk = [&](FPDF_BOOKMARK parent) {
        for (FPDF_BOOKMARK bm = FPDFBookmark_GetFirstChild(d.doc(), parent); bm && calls < 100000;
             bm = FPDFBookmark_GetNextSibling(d.doc(), bm)) {
            ++calls;
            walk(bm);
        }
    };
    walk(nullptr);
    EXPECT_LT(calls, 100000);
}

TEST(Bookmarks, ChildrenCanBeReadAgainLater) {
    Doc d(two_pages("", "/Outlines 6 0 R",
                    {"<< /First 7 0 R >>", "<< /Title (P) /First 8 0 R >>", "<< /Title (c1) /Next 9 0 R >>",
                     "<< /Title (c2) >>"}));
    FPDF_BOOKMARK p = FPDFBookmark_GetFirstChild(d.doc(), nullptr);
    ASSERT_TRUE(p);
    for (int round = 0; round < 2; ++round) {
        std::vector<std::string> seen;
        for (FPDF_BOOKMARK bm = FPDFBookmark_GetFirstChild(d.doc(), p); bm;
             bm = FPDFBookmark_GetNextSibling(d.doc(), bm))
            seen.push_back(title(bm));
        EXPECT_EQ(seen, (std::vector<std::string>{"c1", "c2"})) << round;
    }
}

TEST(Bookmarks, MissingOrBrokenOutlines) {
    Doc none(two_pages("", "", {}));
    EXPECT_EQ(FPDFBookmark_GetFirstChild(none.doc(), nullptr), nullptr);
    Doc broken(two_pages("", "/Outlines 6 0 R", {"<< /First 99 0 R >>"}));
    EXPECT_EQ(FPDFBookmark_GetFirstChild(broken.doc(), nullptr), nullptr);
    EXPECT_EQ(FPDFBookmark_GetFirstChild(nullptr, nullptr), nullptr);
    EXPECT_EQ(FPDFBookmark_GetTitle(nullptr, nullptr, 0), 0u);
    EXPECT_EQ(FPDFDest_GetDestPageIndex(none.doc(), nullptr), -1);
    EXPECT_EQ(FPDFAction_GetType(nullptr), 0u);
}
