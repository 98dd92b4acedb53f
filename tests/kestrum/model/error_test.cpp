#include "kestrum/error.h"

#include <gtest/gtest.h>

namespace kestrum {
namespace {

using E = PdfObjectError;

TEST(PdfObjectErrorTest, DisplayTexts) {
    const std::pair<PdfObjectError, std::string> cases[] = {
        {E{E::ObjectType{"Dictionary", "Stream"}},
         "object has wrong type; expected type Dictionary but found type Stream"},
        {E{E::DictType{"Page", "Pages"}}, "dictionary has wrong type: "},
        {E{E::ObjectNotFound{{12, 0}}}, "object ID 12 0 not found"},
        {E{E::ReferenceCycle{{12, 0}}}, "reference cycle with object ID 12 0"},
        {E{E::InvalidOffset{99}}, "invalid byte offset"},
        {E{E::PageNumberNotFound{7}}, "page number not found"},
        {E{DecryptionError::Kind::IncorrectPassword}, "decryption error"},
        {E{DecompressError::memory_limit_exceeded(1048576)}, "couldn't decompress stream"},
        {E{E::IndirectObject{1234}}, "invalid indirect object at byte offset 1234"},
        {E{E::NumericCast{"x"}}, "numberic type cast failed: x"},
        {E{E::InvalidObjectStream{"Stream objects cannot be stored in object streams"}},
         "invalid object stream: Stream objects cannot be stored in object streams"},
        {E{E::InvalidEncodingDifferenceCode{-3}}, "invalid encoding difference code: -3"},
        {E{IoError{IoErrorKind::InvalidData, "Invalid binary mark"}}, "IO error"},
        {E{FileParseError::InvalidTrailer}, "couldn't parse input"},
        {E{E::RecursionLimit{}},
         "object graph traversal reached the nesting-depth limit, may indicate a reference cycle"},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(error.display(), text) << error.debug();

    const std::string unimplemented = E{E::Unimplemented{"JBIG2"}}.display();
    EXPECT_EQ(unimplemented.rfind("missing feature of kestrum: JBIG2; please open an issue at ", 0), 0u);
    EXPECT_TRUE(unimplemented.ends_with(" to let the developers know of your usecase"));
    // A missing static text shows as empty instead of taking the process down.
    EXPECT_EQ((E{E::ObjectType{nullptr, "Name"}}.display()),
              "object has wrong type; expected type  but found type Name");
}

TEST(PdfObjectErrorTest, NestedDisplayTexts) {
    EXPECT_EQ(DecryptionError(DecryptionError::Kind::IncorrectPassword).display(),
              "the supplied password is incorrect");
    EXPECT_EQ(DecompressError::memory_limit_exceeded(1048576).display(),
              "decompressed output exceeded the 1048576-byte limit (possible decompression bomb)");
    EXPECT_EQ(DecompressError::ascii85("bad char").display(), "decoding ASCII85 failed: bad char");
    EXPECT_EQ(display(FileParseError::InvalidTrailer), "invalid file trailer");
    EXPECT_EQ(display(FileParseError::InvalidXref), "invalid cross reference table");
    EXPECT_EQ(display(XrefStartError::StreamStart), "invalid start value of XRefStm");
    EXPECT_EQ((CMapParseError{CMapParseError::Kind::Parse, CMapParseError::Failure::Incomplete}).display(),
              "could not parse ToUnicode CMap: Incomplete");
    EXPECT_EQ(CMapParseError{}.display(), "invalid code range");

    const StringPrepError bell{StringPrepError::Cause::ProhibitedCharacter, U'\u0007'};
    EXPECT_EQ(bell.display(), "prohibited character `\x07`");
    EXPECT_EQ(DecryptionError(bell).display(), "prohibited character `\x07`");
    const StringPrepError e_acute{StringPrepError::Cause::ProhibitedCharacter, U'\u00E9'};
    EXPECT_EQ(e_acute.display(), "prohibited character `\xC3\xA9`");
}

TEST(PdfObjectErrorTest, DebugForms) {
    EXPECT_EQ(E{E::ReferenceLimit{}}.debug(), "ReferenceLimit");
    EXPECT_EQ(E{DecryptionError::Kind::IncorrectPassword}.debug(), "Decryption(IncorrectPassword)");
    EXPECT_EQ(E{E::IndirectObject{1234}}.debug(), "IndirectObject { offset: 1234 }");
    EXPECT_EQ((E{E::ObjectNotFound{{12, 0}}}.debug()), "ObjectNotFound((12, 0))");
    EXPECT_EQ(E{E::DictKey{"Root"}}.debug(), "DictKey(\"Root\")");
    EXPECT_EQ((E{E::DictType{"Page", "Pages"}}.debug()), "DictType { expected: \"Page\", found: \"Pages\" }");
    EXPECT_EQ(E{E::UnsupportedSecurityHandler{"Ab"}}.debug(), "UnsupportedSecurityHandler([65, 98])");
    EXPECT_EQ(E{DecompressError::memory_limit_exceeded(5)}.debug(),
              "Decompress(MemoryLimitExceeded { limit: 5 })");
    EXPECT_EQ(E{FileParseError::EndOfInput}.debug(), "Parse(EndOfInput)");
}

TEST(PdfObjectErrorTest, KindFollowsVariant) {
    EXPECT_EQ(E{E::Unimplemented{"x"}}.kind(), PdfObjectErrorKind::Unimplemented);
    EXPECT_EQ(E{E::InvalidEncodingDifferenceGlyph{"g"}}.kind(),
              PdfObjectErrorKind::InvalidEncodingDifferenceGlyph);
    const E e{XrefStartError::PrevStart};
    ASSERT_NE(e.get_if<E::Xref>(), nullptr);
    EXPECT_EQ(e.get_if<E::Xref>()->error, XrefStartError::PrevStart);
}

}  // namespace
}  // namespace kestrum
