// The record a save leaves in the local projection, so that the new entry can be filled before the containing
// application syncs again.

#include <filesystem>
#include <system_error>

#include "autofill/connectivity/EntryWriterParts.h"
#include "autofill/store/AutofillContainer.h"
#include "autofill/store/ContainerFiles.h"

namespace keelfill::EntryWriter::detail {

void appendLocalRecord(json::Value record, AutofillPaths::Tree tree, const AutofillSpace& space,
                       const WorkspaceCredential& credential, std::string_view vaultId,
                       std::span<const std::uint8_t> autofillKey) {
    const auto& userId = space.userId ? space.userId : credential.userId;
    if (!userId || userId->empty())
        return;
    const auto file = AutofillPaths::vaultFile(tree, *userId, vaultId);
    if (!file)
        return;

    std::vector<json::Value> records;
    std::error_code ec;
    if (std::filesystem::exists(*file, ec) || ec) {
        // A file that is there but does not open (damaged, or sealed with another key) is left as it is: rewriting
        // it would throw away whatever it holds. The containing application's next sync brings the entry.
        auto existing = AutofillContainer::openRaw(*file, autofillKey);
        if (!existing)
            return;
        records = std::move(*existing);
    }
    records.push_back(std::move(record));

    const auto sealed = AutofillContainer::sealRaw(records, autofillKey);
    if (!sealed)
        return;
    if (!ContainerFiles::createFolders(file->parent_path()))
        return;
    ContainerFiles::writeAtomically(*file, *sealed);
}

} // namespace keelfill::EntryWriter::detail
