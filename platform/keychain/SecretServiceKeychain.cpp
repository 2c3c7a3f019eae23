#include "platform/keychain/SecretServiceKeychain.h"

#include <libsecret/secret.h>

namespace platform {

namespace {

const SecretSchema* schema() {
    static const SecretSchema s = {"com.velloran.GenericPassword",
                                   SECRET_SCHEMA_NONE,
                                   {
                                       {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"accessGroup", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                   },
                                   0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

// Every item carries the "accessGroup" attribute, empty for an item without a group: the service replaces an item
// whose attributes include the ones stored, so an item without the attribute would be replaced by (and replace)
// an item of the same service and account in a group. A query without a group leaves the attribute out and so
// matches the item in any group.
struct Attributes {
    GHashTable* table;
    Attributes(const KeychainQuery& q, bool forStoring) : table(g_hash_table_new(g_str_hash, g_str_equal)) {
        g_hash_table_insert(table, const_cast<char*>("service"), const_cast<char*>(q.service.c_str()));
        g_hash_table_insert(table, const_cast<char*>("account"), const_cast<char*>(q.account.c_str()));
        if (q.accessGroup || forStoring)
            g_hash_table_insert(table, const_cast<char*>("accessGroup"),
                                const_cast<char*>(q.accessGroup ? q.accessGroup->c_str() : ""));
    }
    ~Attributes() { g_hash_table_unref(table); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
};

// Every failure to talk to the service (no session bus, no daemon, a locked collection) counts as no keychain.
OSStatus statusOf(GError* error) {
    g_error_free(error);
    return errSecNotAvailable;
}

std::optional<std::string> groupOf(SecretRetrievable* retrievable) {
    GHashTable* attributes = secret_retrievable_get_attributes(retrievable);
    std::optional<std::string> group;
    if (const auto* g = static_cast<const char*>(g_hash_table_lookup(attributes, "accessGroup")); g && *g)
        group = g;
    g_hash_table_unref(attributes);
    return group;
}

// The item matching the query (the one without a group when there are several), or the status why there is none.
OSStatus firstMatch(const KeychainQuery& query, KeychainQuery& item, SecretBytes* data) {
    Attributes attrs(query, false);
    GError* error = nullptr;
    const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK);
    GList* items = secret_password_searchv_sync(schema(), attrs.table, flags, nullptr, &error);
    if (error)
        return statusOf(error);
    if (!items)
        return errSecItemNotFound;
    auto* retrievable = static_cast<SecretRetrievable*>(items->data);
    for (GList* l = items; l; l = l->next) {
        if (!groupOf(static_cast<SecretRetrievable*>(l->data))) {
            retrievable = static_cast<SecretRetrievable*>(l->data);
            break;
        }
    }
    item.service = query.service;
    item.account = query.account;
    item.accessGroup = groupOf(retrievable);
    OSStatus status = errSecSuccess;
    if (data) {
        SecretValue* value = secret_retrievable_retrieve_secret_sync(retrievable, nullptr, &error);
        if (error) {
            status = statusOf(error);
        } else if (value) {
            gsize length = 0;
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(secret_value_get(value, &length));
            data->assign(bytes, bytes + length);
            secret_value_unref(value);
        }
    }
    g_list_free_full(items, g_object_unref);
    return status;
}

OSStatus store(const KeychainQuery& item, std::span<const std::uint8_t> data) {
    Attributes attrs(item, true);
    // SecretValue copies the bytes into non-pageable memory that libsecret wipes itself.
    SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(data.data()), static_cast<gssize>(data.size()),
                                          "application/octet-stream");
    const std::string label = item.service + " (" + item.account + ")";
    GError* error = nullptr;
    const gboolean ok = secret_password_storev_binary_sync(schema(), attrs.table, SECRET_COLLECTION_DEFAULT,
                                                           label.c_str(), value, nullptr, &error);
    secret_value_unref(value);
    if (error)
        return statusOf(error);
    return ok ? errSecSuccess : errSecIO;
}

} // namespace

KeychainRead SecretServiceKeychain::copyGenericPassword(const KeychainQuery& query) {
    KeychainRead read;
    KeychainQuery item;
    read.status = firstMatch(query, item, &read.data);
    if (read.status != errSecSuccess)
        read.data.clear();
    return read;
}

OSStatus SecretServiceKeychain::updateGenericPassword(const KeychainQuery& query, std::span<const std::uint8_t> data) {
    KeychainQuery item;
    if (const OSStatus status = firstMatch(query, item, nullptr); status != errSecSuccess)
        return status;
    // Storing with the item's own attributes replaces its value in place.
    return store(item, data);
}

OSStatus SecretServiceKeychain::addGenericPassword(const KeychainQuery& query, std::span<const std::uint8_t> data) {
    // Look for exactly this item: the empty group attribute stands for "no group".
    Attributes attrs(query, true);
    GError* error = nullptr;
    GList* items = secret_password_searchv_sync(schema(), attrs.table, SECRET_SEARCH_NONE, nullptr, &error);
    if (error)
        return statusOf(error);
    const bool duplicate = items != nullptr;
    g_list_free_full(items, g_object_unref);
    if (duplicate)
        return errSecDuplicateItem;
    return store(query, data);
}

OSStatus SecretServiceKeychain::deleteGenericPassword(const KeychainQuery& query) {
    Attributes attrs(query, false);
    GError* error = nullptr;
    const gboolean removed = secret_password_clearv_sync(schema(), attrs.table, nullptr, &error);
    if (error)
        return statusOf(error);
    return removed ? errSecSuccess : errSecItemNotFound;
}

} // namespace platform
