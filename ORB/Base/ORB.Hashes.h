// ORB.Hashes.h — checksums and hashes behind one small protocol: CRC-32 (package integrity),
// Bob Jenkins' lookup3 (hash codes of strings and keys), MD5 through the Windows CryptoAPI
// (file equality), and the ELF hash of strings (INI section and key index).
//
// A hash class is never instantiated by its users: each class has one constant object,
// `TORBHashX::Class`, that stands for the class, and `TORBHashClass` (a pointer to such an
// object) is the class reference. The caller owns a pointer-wide state value between
// Initialize and Finalize; the class initializes, updates, resets and finalizes it. The
// classes keep no shared state, so any thread may hash with its own state.
#pragma once

#include "Object.h"

#include <cstdint>
#include <functional>
#include <string>
#include <variant>

class TEncoding;
class TStream;

// Pointer-wide state owned by the caller: the value itself for the 32-bit hashes, a
// pointer to an allocated record for the others.
using TORBHashState = uintptr_t;
// The result of Finalize: a signed 32-bit integer (TORBHash32Bit), an unsigned 32-bit
// integer (CRC-32) or lower-case hexadecimal text (CryptoAPI digests).
using TORBHashValue = std::variant<std::monostate, int32_t, uint32_t, std::wstring>;
// Progress of stream hashing; sender is always nullptr, percent runs up to 100.
using TORBHashProgressEvent = std::function<void(TObject *sender, float percent)>;

class TORBHash : public TObject {
public:
    static const TORBHash Class;

    // The four operations of every hash class. Here they are abstract: calling them raises
    // EAbstractError, except Reset, which is Finalize into a discarded value, then Initialize.

    // Produces the result and releases the state where it is allocated (the state is then 0).
    virtual TORBHashValue Finalize(TORBHashState &state) const;
    virtual void Initialize(TORBHashState &state) const;
    virtual void Reset(TORBHashState &state) const;
    virtual void Update(TORBHashState &state, const void *data, uint32_t size) const;

    // Initialize, UpdateString (s, encoding), Finalize. The state is released also when
    // updating raises.
    TORBHashValue Calculate(const std::wstring &s, const TEncoding *encoding) const;
    // Feeds the UTF-8 bytes of s.
    void UpdateString(TORBHashState &state, const std::wstring &s) const;
    // Feeds the bytes of s in encoding, or its UTF-16LE code units as they are when encoding
    // is nullptr. An empty s does not touch the state at all.
    void UpdateString(TORBHashState &state, const std::wstring &s, const TEncoding *encoding) const;
    // Hashes from the stream's position to its end. A memory stream is fed in one Update
    // over its memory (its position is left as it was); any other stream is read in chunks
    // of 256 bytes, each fed to Update and followed by a progress call, up to the size the
    // stream had at the start. Reading stops early when the stream returns no more bytes,
    // so a stream that shrinks or grows meanwhile still ends. Read errors of the stream pass on.
    void UpdateFromStream(TORBHashState &state, TStream *stream, const TORBHashProgressEvent &progress) const;
    // Hashes the whole file through UpdateFromStream, opened for reading and shared with
    // everyone (a file that shrinks meanwhile still ends). The file is closed also when
    // hashing raises; a missing or locked file raises EFOpenError of the file stream.
    void UpdateFromFile(TORBHashState &state, const std::wstring &fileName,
                        const TORBHashProgressEvent &progress) const;

protected:
    constexpr TORBHash() = default;
};

using TORBHashClass = const TORBHash *;

// The state is the 32-bit value itself; nothing is allocated. Finalize gives int32_t.
class TORBHash32Bit : public TORBHash {
public:
    static const TORBHash32Bit Class;

    TORBHashValue Finalize(TORBHashState &state) const override;
    void Initialize(TORBHashState &state) const override; // state := 0

protected:
    constexpr TORBHash32Bit() = default;
};

// Bob Jenkins' lookup3 (hashlittle) chained through the state: every Update hashes its
// bytes with the state as the initial value, in 1 GiB pieces. An Update of 0 bytes still
// changes the state (state 0 becomes 0xDEADBEEF), so an empty stream and an empty string
// (which makes no Update) hash differently.
class TORBHashBobJenkins : public TORBHash32Bit {
public:
    static const TORBHashBobJenkins Class;

    void Update(TORBHashState &state, const void *data, uint32_t size) const override;

protected:
    constexpr TORBHashBobJenkins() = default;
};

// CRC-32 of the polynomial 0x04C11DB7, most significant bit first, initial value 0, no
// reflection and no final XOR. Finalize gives uint32_t.
class TORBHashCRC32 : public TORBHash {
public:
    static const TORBHashCRC32 Class;

    TORBHashValue Finalize(TORBHashState &state) const override;
    void Initialize(TORBHashState &state) const override;
    void Update(TORBHashState &state, const void *data, uint32_t size) const override;

    // Entry i is i shl 24 divided by the polynomial bit by bit (entry 1 = 0x04C11DB7).
    static const uint32_t *Table();

protected:
    constexpr TORBHashCRC32() = default;
};

// Digests of the Windows CryptoAPI. Finalize gives the digest as lower-case hexadecimal
// text and always releases the handles and the state, also when reading the digest fails.
// Every failing CryptoAPI call raises EOSError for the last error; Initialize frees what it
// had built before passing the error on.
class TORBHashCryptoApiBased : public TORBHash {
public:
    static const TORBHashCryptoApiBased Class;

    TORBHashValue Finalize(TORBHashState &state) const override;
    void Initialize(TORBHashState &state) const override;
    // A new hash object of the same algorithm on the same provider.
    void Reset(TORBHashState &state) const override;
    void Update(TORBHashState &state, const void *data, uint32_t size) const override;

    // Destroys the hash object and releases the provider context (the record stays). Runs
    // while Finalize unwinds, so an override must not raise.
    virtual void FreeState(TORBHashState state) const;
    virtual uint32_t GetAlgorithmId() const;                           // abstract here: EAbstractError
    virtual const wchar_t *GetProviderName() const { return nullptr; } // the default provider
    virtual uint32_t GetProviderType() const { return 1; }             // PROV_RSA_FULL

protected:
    constexpr TORBHashCryptoApiBased() = default;
};

class TORBHashMD5 : public TORBHashCryptoApiBased {
public:
    static const TORBHashMD5 Class;

    uint32_t GetAlgorithmId() const override { return 0x8003; } // CALG_MD5

protected:
    constexpr TORBHashMD5() = default;
};

// The ELF hash over the UTF-16 code units of a text; 0 for an empty text. With ignoreCase
// the text is upper-cased first (so "abc" hashes like "ABC").
uint32_t obElfHash(const std::wstring &s, bool ignoreCase);
uint32_t obElfHash(const wchar_t *p, int32_t length, bool ignoreCase);
