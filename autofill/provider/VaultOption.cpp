#include "autofill/provider/VaultOption.h"

#include <algorithm>

#include "autofill/support/Text.h"

namespace keelfill {

VaultOption vaultOption(const AutofillVault& vault) {
    return VaultOption{vault.id.value_or(""), vault.name.value_or(""), vault.isPrivate.value_or(false)};
}

void sortByLowercasedName(std::vector<VaultOption>& options) {
    std::vector<std::pair<std::string, VaultOption>> keyed;
    keyed.reserve(options.size());
    for (auto& option : options)
        keyed.emplace_back(text::orderKey(text::lower(option.name)), std::move(option));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    options.clear();
    for (auto& [key, option] : keyed)
        options.push_back(std::move(option));
}

} // namespace keelfill
