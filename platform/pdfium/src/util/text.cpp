// UTF-16 buffer copies and PDF text strings.
#include "util/text.h"

#include <cstring>

namespace fpdf {

namespace {

void append_code_point(std::u16string &out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
        out.push_back(static_cast<char16_t>(cp));
    }
}

// Reads the string (or name) behind obj without raising: the pointer stays
// valid as long as obj lives.
bool obj_bytes(fz_context *ctx, pdf_obj *obj, const char **data, size_t *len, bool *is_name) noexcept {
    const char *volatile p = nullptr;
    volatile size_t n = 0;
    volatile bool name = false;
    volatile bool ok = false;
    fz_try(ctx) {
        pdf_obj *o = pdf_resolve_indirect(ctx, obj);
        if (pdf_is_string(ctx, o)) {
            p = pdf_to_str_buf(ctx, o);
            n = pdf_to_str_len(ctx, o);
            ok = true;
        } else if (pdf_is_name(ctx, o)) {
            p = pdf_to_name(ctx, o);
            n = std::strlen(p);
            name = true;
            ok = true;
        }
    }
    fz_catch(ctx) ok = false;
    if (!ok) return false;
    *data = p;
    *len = n;
    *is_name = name;
    return true;
}

}  // namespace

unsigned long copy_utf16(std::u16string_view text, void *buffer, unsigned long buflen) noexcept {
    unsigned long needed = static_cast<unsigned long>((text.size() + 1) * 2);
    if (buffer && buflen >= needed) {
        auto *out = static_cast<unsigned char *>(buffer);
        for (size_t i = 0; i < text.size(); ++i) {
            out[2 * i] = static_cast<unsigned char>(text[i] & 0xFF);
            out[2 * i + 1] = static_cast<unsigned char>(text[i] >> 8);
        }
        out[2 * text.size()] = 0;
        out[2 * text.size() + 1] = 0;
    }
    return needed;
}

unsigned long copy_bytes(std::string_view bytes, void *buffer, unsigned long buflen) noexcept {
    unsigned long needed = static_cast<unsigned long>(bytes.size() + 1);
    if (buffer && buflen >= needed) {
        if (!bytes.empty()) std::memcpy(buffer, bytes.data(), bytes.size());
        static_cast<char *>(buffer)[bytes.size()] = '\0';
    }
    return needed;
}

std::u16string decode_pdf_text(std::string_view bytes) {
    std::u16string out;
    auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (bytes.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF) {
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
            out.push_back(static_cast<char16_t>((byte(i) << 8) | byte(i + 1)));
        return out;
    }
    if (bytes.size() >= 3 && byte(0) == 0xEF && byte(1) == 0xBB && byte(2) == 0xBF)
        return utf8_to_utf16(bytes.substr(3));
    for (size_t i = 0; i < bytes.size(); ++i) {
        unsigned short u = fz_unicode_from_pdf_doc_encoding[byte(i)];
        out.push_back(static_cast<char16_t>(u ? u : 0xFFFD));
    }
    return out;
}

std::u16string pdf_obj_text(fz_context *ctx, pdf_obj *obj, bool *found) noexcept {
    if (found) *found = false;
    const char *data = nullptr;
    size_t len = 0;
    bool is_name = false;
    if (!obj_bytes(ctx, obj, &data, &len, &is_name)) return {};
    try {
        std::u16string text;
        if (is_name)
            text = utf8_to_utf16(std::string_view(data, len));
        else
            text = decode_pdf_text(std::string_view(data, len));
        if (found) *found = true;
        return text;
    } catch (...) {
        return {};
    }
}

std::string pdf_obj_bytes(fz_context *ctx, pdf_obj *obj, bool *found) noexcept {
    if (found) *found = false;
    const char *data = nullptr;
    size_t len = 0;
    bool is_name = false;
    if (!obj_bytes(ctx, obj, &data, &len, &is_name) || is_name) return {};
    try {
        std::string bytes(data, len);
        if (found) *found = true;
        return bytes;
    } catch (...) {
        return {};
    }
}

std::string encode_pdf_text(std::u16string_view text) {
    std::string doc;
    bool fits = true;
    for (char16_t c : text) {
        int code = -1;
        if (c != 0) {
            for (int b = 1; b < 256; ++b) {
                if (fz_unicode_from_pdf_doc_encoding[b] == c) {
                    code = b;
                    break;
                }
            }
        }
        if (code < 0) {
            fits = false;
            break;
        }
        doc.push_back(static_cast<char>(code));
    }
    // A PDFDocEncoding string must not look like a UTF-16 one.
    if (fits && !(doc.size() >= 2 && static_cast<unsigned char>(doc[0]) == 0xFE &&
                  static_cast<unsigned char>(doc[1]) == 0xFF))
        return doc;
    std::string be = "\xFE\xFF";
    for (char16_t c : text) {
        be.push_back(static_cast<char>(c >> 8));
        be.push_back(static_cast<char>(c & 0xFF));
    }
    return be;
}

std::u16string from_widestring(FPDF_WIDESTRING text) {
    std::u16string out;
    if (!text) return out;
    for (size_t i = 0; text[i] != 0; ++i) out.push_back(static_cast<char16_t>(text[i]));
    return out;
}

std::u16string utf8_to_utf16(std::string_view text) {
    std::u16string out;
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        char32_t cp;
        size_t extra;
        if (c < 0x80) {
            cp = c;
            extra = 0;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        if (i + extra >= text.size()) {
            out.push_back(0xFFFD);
            break;
        }
        bool bad = false;
        for (size_t k = 1; k <= extra; ++k) {
            unsigned char cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) {
                bad = true;
                break;
            }
            cp = (cp << 6) | (cc & 0x3F);
        }
        if (bad) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        append_code_point(out, cp);
        i += extra + 1;
    }
    return out;
}

std::string utf16_to_utf8(std::u16string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

}  // namespace fpdf
