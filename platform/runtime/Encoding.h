// Encoding.h — the platform's text encodings: conversion between UTF-16 text and the bytes
// of a code page, UTF-8 or UTF-16 in either byte order, each with its byte-order mark.
#pragma once

#include "Exceptions.h"
#include "Object.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TEncoding : public TObject {
public:
    // Encoded bytes of text. Characters the code page lacks become its default character.
    std::vector<uint8_t> GetBytes(std::wstring_view text) const;
    // Text of count bytes at data. Invalid sequences become U+FFFD (or the code page's
    // nearest character); an odd last byte of UTF-16 is ignored.
    std::wstring GetString(const uint8_t *data, size_t count) const;
    std::wstring GetString(const std::vector<uint8_t> &bytes) const { return GetString(bytes.data(), bytes.size()); }

    // The byte-order mark written before text in this encoding (empty for code pages).
    virtual std::vector<uint8_t> GetPreamble() const { return {}; }
    uint32_t CodePage() const { return FCodePage; }
    // The system's description, e.g. "65001 (UTF-8)".
    virtual std::wstring EncodingName() const;

    // Shared encodings of the process: never free them.
    static TEncoding *ANSI(); // the system's ANSI code page
    static TEncoding *Default() { return ANSI(); }
    // Code page 20127, or 437 where 20127 is not installed; EEncodingError when neither is.
    static TEncoding *ASCII();
    static TEncoding *UTF8();
    static TEncoding *Unicode();          // UTF-16 LE
    static TEncoding *BigEndianUnicode(); // UTF-16 BE
    static bool IsStandardEncoding(const TEncoding *encoding);

    // A new encoding owned by the caller. Raises EEncodingError "Invalid code page" for a
    // code page or charset name (e.g. "windows-1251", "ISO-8859-5", "utf-16") the system lacks.
    static TOwned<TEncoding> GetEncoding(uint32_t codePage);
    static TOwned<TEncoding> GetEncoding(const std::wstring &name);

protected:
    explicit TEncoding(uint32_t codePage) : FCodePage(codePage) {}
    virtual std::vector<uint8_t> DoGetBytes(std::wstring_view text) const;
    virtual std::wstring DoGetString(const uint8_t *data, size_t count) const;

private:
    uint32_t FCodePage;
};

// A code page converted by the system (MultiByteToWideChar / WideCharToMultiByte).
class TMBCSEncoding : public TEncoding {
public:
    // Raises EEncodingError "Invalid code page" when the system does not know codePage.
    explicit TMBCSEncoding(uint32_t codePage);
};

class TUTF8Encoding : public TMBCSEncoding {
public:
    TUTF8Encoding();
    std::vector<uint8_t> GetPreamble() const override { return {0xEF, 0xBB, 0xBF}; }
};

class TUnicodeEncoding : public TEncoding {
public:
    TUnicodeEncoding() : TEncoding(1200) {}
    std::vector<uint8_t> GetPreamble() const override { return {0xFF, 0xFE}; }
    std::wstring EncodingName() const override;

protected:
    explicit TUnicodeEncoding(uint32_t codePage) : TEncoding(codePage) {}
    std::vector<uint8_t> DoGetBytes(std::wstring_view text) const override;
    std::wstring DoGetString(const uint8_t *data, size_t count) const override;
};

class TBigEndianUnicodeEncoding : public TUnicodeEncoding {
public:
    TBigEndianUnicodeEncoding() : TUnicodeEncoding(1201) {}
    std::vector<uint8_t> GetPreamble() const override { return {0xFE, 0xFF}; }
    std::wstring EncodingName() const override;

protected:
    std::vector<uint8_t> DoGetBytes(std::wstring_view text) const override;
    std::wstring DoGetString(const uint8_t *data, size_t count) const override;
};
