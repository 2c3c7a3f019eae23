#include "autofill/store/AutofillRecord.h"

namespace keelfill {

std::string AutofillRecord::identity() const {
    std::string out;
    out.reserve(entryId.size() + vaultId.size() + name.size() + 64);
    out.append(entryId).append("|").append(vaultId).append("|").append(name).append("|");
    out.append(host.value_or("")).append("|").append(username.value_or(""));
    return out;
}

std::uint64_t AutofillRecord::identityHash() const {
    std::uint64_t hash = 0xcbf29ce484222325;
    const auto add = [&hash](std::string_view bytes) {
        for (const char c : bytes) {
            hash ^= static_cast<unsigned char>(c);
            hash *= 0x100000001b3;
        }
    };
    add(entryId);
    add("|");
    add(vaultId);
    add("|");
    add(name);
    add("|");
    add(host ? std::string_view(*host) : std::string_view());
    add("|");
    add(username ? std::string_view(*username) : std::string_view());
    return hash;
}

} // namespace keelfill
