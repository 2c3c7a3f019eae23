#include "autofill/store/AutofillRecord.h"

namespace keelfill {

std::string AutofillRecord::identity() const {
    std::string out;
    out.reserve(entryId.size() + vaultId.size() + name.size() + 64);
    out.append(entryId).append("|").append(vaultId).append("|").append(name).append("|");
    out.append(host.value_or("")).append("|").append(username.value_or(""));
    return out;
}

} // namespace keelfill
