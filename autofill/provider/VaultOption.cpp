/*
 * Builds vault picker rows from stored vaults, with empty text and non-private standing in for
 * absent fields, and orders rows by their lower-cased name key.
 */
#include "autofill/provider/VaultOption.h"

#include <algorithm>

#include "autofill/support/Text.h"

namespace keelfill {

VaultOption vaultOption(const AutofillVault& vault) {
    return VaultOption{vault.id.value_or(""), vault.name.value_or(""), vault.isPrivate.value_or(false)};
}

void sortByLowercasedName(std::vector<VaultOption>& options) {
    // Sorted on (name key, position): names that sort the same keep their order.
    std::vector<std::pair<std::string, std::size_t>> keyed;
    keyed.reserve(options.size());
    for (std::size_t i = 0; i < options.size(); ++i)
        keyed.emplace_back(text::orderKey(text::lower(options[i].name)), i);
    // Pairs compare by key, then by index, so equal keys keep their input order.
    std::sort(keyed.begin(), keyed.end());
    std::vector<VaultOption> sorted;
    sorted.reserve(options.size());
    for (const auto& [key, position] : keyed)
        sorted.push_back(std::move(options[position]));
    options = std::move(sorted);
}

} // namespace keelfill
