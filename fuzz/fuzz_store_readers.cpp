// Outside bytes through the store's readers: opening a sealed file (white space, base64, the cipher library, the
// percent codec, the typed JSON shapes), and the entry, passkey, envelope, host and gate readers on whatever gets
// through. The first byte picks the way in:
//   0: the bytes are a sealed file's text, opened with the fixed container key;
//   1: the bytes are the plain payload of a sealed file: sealed with the fixed key, then opened as every shape;
//   2: the bytes are one vault entry object, read as both entry shapes and by both readers;
//   3: the bytes are a single field: an envelope, a credential id, a data object, an address, a gate file, the commit
//      mark of a staged projection.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "autofill/store/AutofillContainer.h"
#include "autofill/store/AutofillEntry.h"
#include "autofill/store/AutofillGate.h"
#include "autofill/store/AutofillHosts.h"
#include "autofill/store/AutofillMatcher.h"
#include "autofill/store/AutofillReader.h"
#include "autofill/store/AutofillSpaces.h"
#include "autofill/store/EntryCryptor.h"
#include "autofill/store/PasskeyReader.h"
#include "autofill/store/ProjectionReplacement.h"
#include "autofill/store/VelloranCrypto.h"
#include "autofill/store/WorkspaceCredential.h"
#include "autofill/store/ZorvexAutofillEntry.h"
#include "autofill/support/Base64.h"
#include "fuzz/FuzzCheck.h"

using namespace keelfill;

namespace {

const SecretBytes containerKey(32, 0x42);
const EntryCryptor::Keys fieldKeys{SecretString("QkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkJCQkI="),
                                   SecretString("c2Vuc2l0aXZl"), std::nullopt};

void readEntries(std::vector<AutofillEntry> entries) {
    std::vector<AutofillRecord> records;
    for (auto& entry : entries) {
        (void)PasskeyReader::record(entry);
        if (auto record = AutofillReader::record(std::move(entry), "vault")) {
            (void)record->identity();
            records.push_back(std::move(*record));
        }
    }
    // Ranking must cope with whatever the readers made.
    (void)AutofillMatcher::rank(records, AutofillRequest{.host = "login.example.com"});
    (void)AutofillMatcher::rank(records, AutofillRequest{.keyword = "mail a"});
    (void)AutofillMatcher::selectForSilentFill(records, "example.com");
}

void readZorvexEntries(std::vector<ZorvexAutofillEntry> entries) {
    for (auto& entry : entries) {
        (void)PasskeyReader::record(entry);
        (void)AutofillReader::record(std::move(entry));
    }
}

void openPayload(std::string_view sealedText) {
    if (auto entries = AutofillContainer::openText<std::vector<AutofillEntry>>(sealedText, containerKey))
        readEntries(std::move(*entries));
    if (auto entries = AutofillContainer::openText<std::vector<ZorvexAutofillEntry>>(sealedText, containerKey))
        readZorvexEntries(std::move(*entries));
    if (auto spaces = AutofillContainer::openText<AutofillSpaces>(sealedText, containerKey)) {
        for (const auto& space : spaces->business.value_or(std::vector<AutofillSpace>{}))
            for (const auto& vault : space.vaults.value_or(std::vector<AutofillVault>{}))
                (void)vault.takesPasskeys();
    }
    if (auto credentials = AutofillContainer::openText<WorkspaceCredentials>(sealedText, containerKey))
        for (const auto& credential : credentials->workspaces.value_or(std::vector<WorkspaceCredential>{}))
            (void)credential.workspaceKeyData();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!VelloranCrypto::canEncrypt())
        std::fprintf(stderr, "fuzz_store_readers: libVelloranCrypto.so not found; sealed inputs cannot open\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 4) {
    case 0:
        openPayload(rest);
        break;
    case 1: {
        if (rest.empty())
            break;
        const auto cipher = VelloranCrypto::encrypt(std::span(data + 1, size - 1), containerKey);
        if (cipher)
            openPayload(base64::encode(*cipher));
        break;
    }
    case 2: {
        const auto value = json::parse(rest);
        if (!value)
            break;
        if (auto entry = json::read<AutofillEntry>(*value))
            readEntries({std::move(*entry)});
        if (auto entry = json::read<ZorvexAutofillEntry>(*value))
            readZorvexEntries({std::move(*entry)});
        break;
    }
    default:
        (void)EntryCryptor::isSealed(rest);
        (void)EntryCryptor::open(rest, fieldKeys);
        (void)EntryCryptor::decodeKey(rest);
        (void)PasskeyReader::decodeCredentialId(rest);
        (void)PasskeyReader::relyingParty(rest);
        (void)AutofillHosts::fromUrl(rest);
        (void)autofillGateFromText(rest);
        if (const auto mark = ProjectionReplacement::markFromText(rest))
            keel::fuzz::check(ProjectionReplacement::markFromText(ProjectionReplacement::markText(*mark)) == mark);
        break;
    }
    return 0;
}
