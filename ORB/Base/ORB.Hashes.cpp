/*
 * Implements hash algorithms as stateless singleton objects (each one's Class) that drive an
 * opaque TORBHashState through Initialize, any number of Update calls and one Finalize. For the
 * 32-bit hashes the state is the running value itself; for CRC-32 and the CryptoAPI hashes it is a
 * pointer to heap data, which Finalize frees before setting the state back to 0. Calculate,
 * UpdateString, UpdateFromStream and UpdateFromFile turn strings, streams and files into bytes for
 * Update. CRC-32 here is the MSB-first form with start value 0 and no final inversion, computed
 * sixteen bytes at a time.
 */
#include "ORB.Hashes.h"

#include "Boundary.h"
#include "Encoding.h"
#include "Exceptions.h"
#include "Hash.h"
#include "ORB.Utils.FileSystem.h"
#include "ORB.Utils.Strings.h"
#include "Streams.h"
#include "Finally.h"

#include <windows.h>
#include <wincrypt.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {
// In MSB-first form: the table builder and the update shift left and test bit 31.
constexpr uint32_t kCRC32Polynomial = 0x04C11DB7;
// Bytes read per Read call by UpdateFromStream, in a buffer on the stack.
constexpr int32_t kStreamChunkSize = 256;
constexpr uint32_t kBobJenkinsPiece = 0x40000000; // lookup3 takes at most 1 GiB per call

// ---- CRC-32 -------------------------------------------------------------------------
// Row 0 is the byte table: the CRC of byte i alone. Row k is the CRC of byte i followed by
// k zero bytes, so sixteen bytes are folded with sixteen independent look-ups (still one
// per byte) instead of a chain of sixteen dependent ones.
constexpr size_t kCRC32Slices = 16;
using TCRC32Tables = std::array<std::array<uint32_t, 256>, kCRC32Slices>;

constexpr TCRC32Tables MakeCRC32Tables() {
    TCRC32Tables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t crc = i << 24;
        // Eight shifts of the byte placed in the top bits, folding in the polynomial whenever bit
        // 31 falls out, give the CRC of that one byte.
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ kCRC32Polynomial : crc << 1;
        t[0][i] = crc;
    }
    for (size_t k = 1; k < t.size(); ++k)
        for (uint32_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 24];
    return t;
}

constexpr TCRC32Tables kCRC32Tables = MakeCRC32Tables();
// Byte 1 alone must give the polynomial itself, since its single set bit reaches bit 31 after
// seven shifts and is folded in on the eighth.
static_assert(kCRC32Tables[0][1] == 0x04C11DB7 && kCRC32Tables[0][255] == 0xB1F740B4);

struct TCRC32State {
    uint32_t Value;
};

uint32_t LoadLittleEndian(const uint8_t *p) {
    uint32_t v;
    // memcpy allows an unaligned p; the load is in host byte order, which is little-endian on the
    // Windows targets.
    std::memcpy(&v, p, sizeof v);
    return v;
}

// The four look-ups of the little-endian word w, whose first byte is followed by `after`
// more bytes of the block.
template <size_t after> inline __attribute__((always_inline)) uint32_t CRC32Word(uint32_t w) {
    const auto &t = kCRC32Tables;
    // Byte 0 of w (first in memory) is followed by after further bytes, byte 1 by one fewer, and
    // so on; for the word at p + 4 of a 16-byte block these counts are 11, 10, 9 and 8.
    return (t[after][w & 0xFF] ^ t[after - 1][(w >> 8) & 0xFF]) ^
           (t[after - 2][(w >> 16) & 0xFF] ^ t[after - 3][w >> 24]);
}

// The CRC's top byte meets the first data byte: swapped, it lines up with a little-endian
// load. Only the first word depends on the previous block, so the look-ups of the other
// three are summed apart and overlap with the previous block's chain.
uint32_t CRC32Update(uint32_t crc, const uint8_t *p, uint32_t size) {
    for (; size >= kCRC32Slices; size -= kCRC32Slices, p += kCRC32Slices) {
        const uint32_t rest = CRC32Word<11>(LoadLittleEndian(p + 4)) ^
                              (CRC32Word<7>(LoadLittleEndian(p + 8)) ^ CRC32Word<3>(LoadLittleEndian(p + 12)));
        // XORing the swapped CRC into the first data word is the same as feeding the CRC's bytes
        // ahead of the data; row 15 then accounts for the 15 bytes that follow byte 0.
        crc = CRC32Word<15>(LoadLittleEndian(p) ^ __builtin_bswap32(crc)) ^ rest;
    }
    // The remaining 0 to 15 bytes go through row 0 one at a time; a size of 0 returns crc
    // unchanged.
    for (; size > 0; --size, ++p) crc = kCRC32Tables[0][(crc >> 24) ^ *p] ^ (crc << 8);
    return crc;
}

TCRC32State *CRC32StateOf(TORBHashState state) { return reinterpret_cast<TCRC32State *>(state); }

// ---- CryptoAPI ----------------------------------------------------------------------
struct TCryptoState {
    // Both handles are 0 until owned; FreeState skips a handle that is 0.
    HCRYPTHASH Hash = 0;
    HCRYPTPROV Provider = 0;
};

TCryptoState *CryptoStateOf(TORBHashState state) { return reinterpret_cast<TCryptoState *>(state); }

void CheckCrypto(BOOL ok) {
    // Every CryptoAPI call reports failure as FALSE, with the reason left in GetLastError, which
    // RaiseLastOSError turns into an exception.
    if (!ok) RaiseLastOSError();
}

DWORD HashParamDword(HCRYPTHASH hash, DWORD param) {
    DWORD value = 0, length = sizeof value;
    CheckCrypto(CryptGetHashParam(hash, param, reinterpret_cast<BYTE *>(&value), &length, 0));
    return value;
}

// ---- ELF ----------------------------------------------------------------------------
uint32_t ElfHashCaseSensitive(const wchar_t *p, int32_t length) {
    uint32_t h = 0;
    for (int32_t i = 0; i < length; ++i) {
        // Each UTF-16 code unit is added whole, not byte by byte; the top nibble is folded into
        // bits 4 to 7 and then cleared, so h stays below 2^28.
        h = (h << 4) + static_cast<uint16_t>(p[i]);
        const uint32_t g = h & 0xF0000000u;
        h ^= g >> 24;
        h &= ~g;
    }
    return h;
}
} // namespace

// ---- TORBHash -----------------------------------------------------------------------

const TORBHash TORBHash::Class{};

// The base class has no algorithm: each of these three steps must be overridden.
TORBHashValue TORBHash::Finalize(TORBHashState &) const { throw EAbstractError(); }
void TORBHash::Initialize(TORBHashState &) const { throw EAbstractError(); }
void TORBHash::Update(TORBHashState &, const void *, uint32_t) const { throw EAbstractError(); }

void TORBHash::Reset(TORBHashState &state) const {
    // The value is discarded; for heap states this frees the old data before the new data is
    // allocated.
    Finalize(state);
    Initialize(state);
}

TORBHashValue TORBHash::Calculate(const std::wstring &s, const TEncoding *encoding) const {
    // 0 marks a state that is not yet initialized; every Initialize overwrites it.
    TORBHashState state = 0;
    Initialize(state);
    // The first failure is the one to report.
    obWithRollback([&] { UpdateString(state, s, encoding); }, [&] { obDropExceptions([&] { Finalize(state); }); });
    return Finalize(state);
}

void TORBHash::UpdateString(TORBHashState &state, const std::wstring &s) const {
    UpdateString(state, s, TEncoding::UTF8());
}

void TORBHash::UpdateString(TORBHashState &state, const std::wstring &s, const TEncoding *encoding) const {
    // Empty text never reaches Update, so its hash equals that of no data at all.
    if (s.empty()) return;
    if (!encoding) {
        // Without an encoding the raw UTF-16 code units are hashed, two bytes per character.
        Update(state, s.data(), static_cast<uint32_t>(s.length() * sizeof(wchar_t)));
        return;
    }
    const std::vector<uint8_t> bytes = encoding->GetBytes(s);
    Update(state, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

void TORBHash::UpdateFromStream(TORBHashState &state, TStream *stream, const TORBHashProgressEvent &progress) const {
    const int64_t size = stream->Size();
    // A memory stream is hashed in one Update, straight from its buffer, from the current position
    // to the end; Position is not moved and progress is not called.
    if (auto *memory = dynamic_cast<TCustomMemoryStream *>(stream)) {
        // A position past the end leaves nothing to hash, not a negative count.
        const int64_t position = std::clamp<int64_t>(memory->Position(), 0, size);
        Update(state, static_cast<const uint8_t *>(memory->Memory()) + position,
               static_cast<uint32_t>(size - position));
        return;
    }
    uint8_t buffer[kStreamChunkSize];
    int64_t position;
    int32_t count;
    do {
        // A negative Read result counts as 0, which ends the loop after a zero-length Update.
        count = std::max(stream->Read(buffer, kStreamChunkSize), 0);
        Update(state, buffer, static_cast<uint32_t>(count));
        position = stream->Position();
        if (progress) {
            // An empty stream is complete, not 0/0; a grown one does not pass 100.
            const float percent = size > 0 ? static_cast<float>(position * 100.0 / size) : 100.0f;
            progress(nullptr, std::min(percent, 100.0f));
        }
    } while (count > 0 && position < size);
}

void TORBHash::UpdateFromFile(TORBHashState &state, const std::wstring &fileName,
                              const TORBHashProgressEvent &progress) const {
    // fmShareDenyNone leaves other openers of the file unrestricted; the stream is freed when the
    // function returns, on an exception too.
    auto stream = New<TORBFileStream>(fileName, fmOpenRead | fmShareDenyNone);
    UpdateFromStream(state, stream.get(), progress);
}

// ---- 32-bit hashes ------------------------------------------------------------------

const TORBHash32Bit TORBHash32Bit::Class{};

TORBHashValue TORBHash32Bit::Finalize(TORBHashState &state) const {
    // The state itself holds the 32-bit value, so there is nothing to free; its bits are returned
    // as a signed int32.
    return static_cast<int32_t>(static_cast<uint32_t>(state));
}

void TORBHash32Bit::Initialize(TORBHashState &state) const { state = 0; }

const TORBHashBobJenkins TORBHashBobJenkins::Class{};

void TORBHashBobJenkins::Update(TORBHashState &state, const void *data, uint32_t size) const {
    auto p = static_cast<const uint8_t *>(data);
    uint32_t value = static_cast<uint32_t>(state);
    // Input larger than 1 GiB is hashed in 1 GiB pieces, each seeded with the previous piece's
    // result.
    for (; size >= kBobJenkinsPiece; size -= kBobJenkinsPiece, p += kBobJenkinsPiece)
        value = BobJenkinsHash(p, kBobJenkinsPiece, value);
    // A size of 0 still calls BobJenkinsHash, with the running value as the seed.
    state = BobJenkinsHash(p, size, value);
}

// ---- CRC-32 -------------------------------------------------------------------------

const TORBHashCRC32 TORBHashCRC32::Class{};

// Row 0 only: the 256-entry byte table.
const uint32_t *TORBHashCRC32::Table() { return kCRC32Tables[0].data(); }

void TORBHashCRC32::Initialize(TORBHashState &state) const {
    // Heap state: each Initialize must be paired with a Finalize, which frees it.
    state = reinterpret_cast<TORBHashState>(new TCRC32State{0});
}

void TORBHashCRC32::Update(TORBHashState &state, const void *data, uint32_t size) const {
    TCRC32State *s = CRC32StateOf(state);
    s->Value = CRC32Update(s->Value, static_cast<const uint8_t *>(data), size);
}

TORBHashValue TORBHashCRC32::Finalize(TORBHashState &state) const {
    // state is set to 0 before the value is read, and the heap data is freed on return.
    std::unique_ptr<TCRC32State> s(CRC32StateOf(std::exchange(state, 0)));
    return s->Value;
}

// ---- CryptoAPI ----------------------------------------------------------------------

const TORBHashCryptoApiBased TORBHashCryptoApiBased::Class{};

uint32_t TORBHashCryptoApiBased::GetAlgorithmId() const { throw EAbstractError(); }

void TORBHashCryptoApiBased::Initialize(TORBHashState &state) const {
    HCRYPTPROV providerHandle = 0;
    CheckCrypto(
        CryptAcquireContextW(&providerHandle, nullptr, GetProviderName(), GetProviderType(), CRYPT_VERIFYCONTEXT));
    // From here on the holders release the provider and the hash if any later step throws.
    TCryptProvider provider(providerHandle);
    HCRYPTHASH hashHandle = 0;
    CheckCrypto(CryptCreateHash(provider.Get(), GetAlgorithmId(), 0, 0, &hashHandle));
    TCryptHash hash(hashHandle);
    auto owned = std::make_unique<TCryptoState>(); // without memory the owners free both
    owned->Hash = hash.Release();
    owned->Provider = provider.Release();
    state = reinterpret_cast<TORBHashState>(owned.release());
}

void TORBHashCryptoApiBased::Update(TORBHashState &state, const void *data, uint32_t size) const {
    CheckCrypto(CryptHashData(CryptoStateOf(state)->Hash, static_cast<const BYTE *>(data), size, 0));
}

void TORBHashCryptoApiBased::Reset(TORBHashState &state) const {
    TCryptoState *s = CryptoStateOf(state);
    // The algorithm is read back from the hash itself, so Reset needs no GetAlgorithmId call and
    // keeps both the provider and the heap state.
    const ALG_ID algorithm = HashParamDword(s->Hash, HP_ALGID);
    CryptDestroyHash(std::exchange(s->Hash, 0));
    CheckCrypto(CryptCreateHash(s->Provider, algorithm, 0, 0, &s->Hash));
}

void TORBHashCryptoApiBased::FreeState(TORBHashState state) const {
    TCryptoState *s = CryptoStateOf(state);
    // Each handle is zeroed as it is released, so a second call does nothing.
    if (s->Hash) CryptDestroyHash(std::exchange(s->Hash, 0));
    if (s->Provider) CryptReleaseContext(std::exchange(s->Provider, 0), 0);
}

TORBHashValue TORBHashCryptoApiBased::Finalize(TORBHashState &state) const {
    // state is 0 from here on; the scope guard frees the handles and the heap data even if a
    // CryptGetHashParam call throws.
    const TORBHashState owned = std::exchange(state, 0);
    const auto release = obScopeExit([this, owned] {
        FreeState(owned);
        delete CryptoStateOf(owned);
    });
    const HCRYPTHASH hash = CryptoStateOf(owned)->Hash;
    // The digest length is asked for first so that the buffer fits the algorithm; the result is
    // the digest as hex text.
    DWORD length = HashParamDword(hash, HP_HASHSIZE);
    std::vector<BYTE> digest(length);
    CheckCrypto(CryptGetHashParam(hash, HP_HASHVAL, digest.data(), &length, 0));
    return TORBHexcode::Encode(digest.data(), static_cast<int32_t>(length));
}

const TORBHashMD5 TORBHashMD5::Class{};

// ---- ELF ----------------------------------------------------------------------------

uint32_t obElfHash(const std::wstring &s, bool ignoreCase) {
    return obElfHash(s.data(), static_cast<int32_t>(s.length()), ignoreCase);
}

uint32_t obElfHash(const wchar_t *p, int32_t length, bool ignoreCase) {
    // An empty or negative length gives 0 without reading p.
    if (length <= 0) return 0;
    if (!ignoreCase) return ElfHashCaseSensitive(p, length);
    // The library's one upper-casing, so every length maps alike and a failed mapping keeps the text.
    const std::wstring upper = obUpperCase(std::wstring_view(p, static_cast<size_t>(length)));
    // upper's own length is used, since upper-casing may change the length.
    return ElfHashCaseSensitive(upper.data(), static_cast<int32_t>(upper.length()));
}
