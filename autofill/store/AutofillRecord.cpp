/*
 * Builds a record's identity text: entryId, vaultId, name, host and username joined by "|", with
 * an absent host or username counting as empty. The text, its length and its hash all walk the
 * same pieces in identityPieces, so the three always agree.
 */
#include "autofill/store/AutofillRecord.h"

#include <string_view>

namespace keelfill {

namespace {

// Hands the pieces of a record's identity to `take`, in order: entryId|vaultId|name|host|username.
template <class Take> void identityPieces(const AutofillRecord& record, Take&& take) {
    take(record.entryId);
    take("|");
    take(record.vaultId);
    take("|");
    take(record.name);
    take("|");
    take(record.host ? std::string_view(*record.host) : std::string_view());
    take("|");
    take(record.username ? std::string_view(*record.username) : std::string_view());
}

} // namespace

std::string AutofillRecord::identity() const {
    std::string out;
    // The exact length is computed first, so the appends never reallocate.
    out.reserve(identityLength());
    identityPieces(*this, [&out](std::string_view piece) { out.append(piece); });
    return out;
}

std::size_t AutofillRecord::identityLength() const {
    std::size_t length = 0;
    identityPieces(*this, [&length](std::string_view piece) { length += piece.size(); });
    return length;
}

std::uint64_t AutofillRecord::identityHash() const {
    std::uint64_t hash = 0xcbf29ce484222325;
    identityPieces(*this, [&hash](std::string_view piece) {
        // Hashes the very bytes identity() would build, without allocating the string: each byte,
        // read as unsigned, is XORed in and then multiplied, wrapping modulo 2^64.
        for (const char c : piece) {
            hash ^= static_cast<unsigned char>(c);
            hash *= 0x100000001b3;
        }
    });
    return hash;
}

} // namespace keelfill
