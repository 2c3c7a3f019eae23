/*
 * Reads the U2F JavaScript API request and client data from JSON and writes client data and
 * responses back. Text is first parsed into a JsonValue tree by parseJson. Small readers then
 * check each value's kind and build the records, each returning std::expected so that the first
 * error stops reading and travels up unchanged. Record objects find their named members through
 * fieldsOf, while U2fRequest::from_json handles its own four keys itself and hands the rest to the
 * register reader, then the sign reader. Writing uses nlohmann ordered_json, so members come out
 * in insertion order, and dump turns the library's exceptions into a JsonError.
 */
#include "u2f/WebMessage.h"

#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "u2f/JsonTree.h"

namespace mirelle::u2f::proto::web_message {
namespace {

template <class T> using Read = std::expected<T, JsonError>;

std::unexpected<JsonError> fail(std::string text) {
    return std::unexpected(JsonError(std::move(text), 0));
}

std::unexpected<JsonError> invalidType(const JsonValue& found, std::string_view expected) {
    return fail(fmt::format("invalid type: {}, expected {}", describe(found.kind), expected));
}

// A name's index in each table is its enumerator's value: readVariant casts the index to the enum,
// and the writers index the tables by the cast enum. The order therefore has to match the enum
// declarations.
constexpr std::array<std::string_view, 2> kRequestTypeNames = {"u2f_register_request", "u2f_sign_request"};
constexpr std::array<std::string_view, 5> kTransportNames = {"bt", "ble", "nfc", "usb", "usb-internal"};
constexpr std::array<std::string_view, 2> kClientDataTypeNames = {"navigator.id.getAssertion",
                                                                  "navigator.id.finishEnrollment"};
constexpr std::array<std::string_view, 2> kResponseTypeNames = {"u2f_register_response", "u2f_sign_response"};

// An enumeration value given as one of its texts. The message lists the allowed texts, not the one found.
template <class Enum, std::size_t N>
Read<Enum> readVariant(const JsonValue& value, const std::array<std::string_view, N>& names, std::string_view what) {
    // A non-string value fails with "expected enum Transport" (or the other record's name) before
    // any name is compared.
    if (value.kind != JsonValue::Kind::String)
        return invalidType(value, fmt::format("enum {}", what));
    // The comparison is exact and case-sensitive.
    for (std::size_t i = 0; i < N; ++i)
        if (value.string == names[i])
            return static_cast<Enum>(i);
    // For Transport the message reads "unknown variant, expected `bt`, `ble`, `nfc`, `usb` or
    // `usb-internal`": index 0 gets no separator, the last index gets " or ", and the others get
    // ", ". For two names it is "`u2f_register_request` or `u2f_sign_request`".
    std::string allowed;
    for (std::size_t i = 0; i < N; ++i)
        allowed += fmt::format("{}`{}`", i == 0 ? "" : (i + 1 == N ? " or " : ", "), names[i]);
    return fail(fmt::format("unknown variant, expected {}", allowed));
}

Read<std::string> readString(const JsonValue& value) {
    if (value.kind != JsonValue::Kind::String)
        return invalidType(value, "a string");
    return value.string;
}

// An absent member (null pointer) and a JSON null both give an empty optional, while any other
// non-string fails.
Read<std::optional<std::string>> readOptionalString(const JsonValue* value) {
    if (!value || value->kind == JsonValue::Kind::Null)
        return std::nullopt;
    auto text = readString(*value);
    if (!text)
        return std::unexpected(text.error());
    return std::optional<std::string>(std::move(*text));
}

// Only the Unsigned kind is accepted, and a value of any other kind fails with "expected u64". The
// parameter is a reference, so absence is handled by the caller, which calls this only for keys it
// found.
Read<std::optional<std::uint64_t>> readOptionalU64(const JsonValue& value) {
    if (value.kind == JsonValue::Kind::Null)
        return std::nullopt;
    if (value.kind != JsonValue::Kind::Unsigned)
        return invalidType(value, "u64");
    return std::optional<std::uint64_t>(value.unsignedValue);
}

// The members of a record object by name: each known name at most once, unknown names skipped. Absent members
// are null pointers; "null" values are left for the field readers to judge.
template <std::size_t N>
Read<std::array<const JsonValue*, N>> fieldsOf(const std::vector<JsonMember>& members,
                                               const std::array<std::string_view, N>& names) {
    // A name met twice fails with "duplicate field" even when its first value was null. The inner
    // loop does not stop at a match, so the table's names must stay distinct for each member to
    // fill only one slot.
    std::array<const JsonValue*, N> found{};
    for (const auto& [name, value] : members) {
        for (std::size_t i = 0; i < N; ++i) {
            if (name != names[i])
                continue;
            if (found[i])
                return fail(fmt::format("duplicate field `{}`", names[i]));
            found[i] = &value;
        }
    }
    return found;
}

template <std::size_t N>
Read<std::array<const JsonValue*, N>> objectFields(const JsonValue& value, const std::array<std::string_view, N>& names,
                                                   std::string_view record) {
    // A non-object fails with "expected struct" followed by the record name, for example "struct
    // RegisteredKey".
    if (value.kind != JsonValue::Kind::Object)
        return invalidType(value, fmt::format("struct {}", record));
    return fieldsOf(value.members, names);
}

std::unexpected<JsonError> missing(std::string_view name) {
    return fail(fmt::format("missing field `{}`", name));
}

// Reading stops at the first failing item and returns its error unchanged, so the message does not
// say which index failed.
template <class T, class ReadOne> Read<std::vector<T>> readArray(const JsonValue& value, ReadOne readOne) {
    if (value.kind != JsonValue::Kind::Array)
        return invalidType(value, "a sequence");
    std::vector<T> out;
    out.reserve(value.items.size());
    for (const JsonValue& item : value.items) {
        auto one = readOne(item);
        if (!one)
            return std::unexpected(one.error());
        out.push_back(std::move(*one));
    }
    return out;
}

Read<Transport> readTransport(const JsonValue& value) {
    return readVariant<Transport>(value, kTransportNames, "Transport");
}

Read<RegisteredKey> readRegisteredKey(const JsonValue& value) {
    static constexpr std::array<std::string_view, 4> names = {"version", "keyHandle", "transports", "appId"};
    // "version" and "keyHandle" must be present; if either is present but null, the pointer is set
    // and readString rejects it as the wrong type rather than as missing.
    auto fields = objectFields(value, names, "RegisteredKey");
    if (!fields)
        return std::unexpected(fields.error());
    const auto [version, keyHandle, transports, appId] = *fields;
    if (!version)
        return missing("version");
    if (!keyHandle)
        return missing("keyHandle");
    RegisteredKey key;
    auto versionText = readString(*version);
    if (!versionText)
        return std::unexpected(versionText.error());
    key.version = std::move(*versionText);
    auto handle = readString(*keyHandle);
    if (!handle)
        return std::unexpected(handle.error());
    key.key_handle = std::move(*handle);
    // Absent or null "transports" leaves the optional empty, while "[]" gives an engaged empty
    // vector, so the two stay distinguishable after reading.
    if (transports && transports->kind != JsonValue::Kind::Null) {
        auto list = readArray<Transport>(*transports, readTransport);
        if (!list)
            return std::unexpected(list.error());
        key.transports = std::move(*list);
    }
    auto app = readOptionalString(appId);
    if (!app)
        return std::unexpected(app.error());
    key.app_id = std::move(*app);
    return key;
}

// Both members are required strings. The version text is kept as given here and is not compared
// with "U2F_V2".
Read<RegisterRequest> readRegisterRequest(const JsonValue& value) {
    static constexpr std::array<std::string_view, 2> names = {"version", "challenge"};
    auto fields = objectFields(value, names, "RegisterRequest");
    if (!fields)
        return std::unexpected(fields.error());
    const auto [version, challenge] = *fields;
    if (!version)
        return missing("version");
    if (!challenge)
        return missing("challenge");
    auto versionText = readString(*version);
    if (!versionText)
        return std::unexpected(versionText.error());
    auto challengeText = readString(*challenge);
    if (!challengeText)
        return std::unexpected(challengeText.error());
    return RegisterRequest{std::move(*versionText), std::move(*challengeText)};
}

using Members = std::vector<JsonMember>;

// This reads a member list rather than an object because from_json has already split off its own
// keys. Both members are required, and empty arrays are accepted.
Read<U2fRegisterRequest> readRegisterData(const Members& members) {
    static constexpr std::array<std::string_view, 2> names = {"registerRequests", "registeredKeys"};
    auto fields = fieldsOf(members, names);
    if (!fields)
        return std::unexpected(fields.error());
    const auto [requests, keys] = *fields;
    if (!requests)
        return missing("registerRequests");
    if (!keys)
        return missing("registeredKeys");
    auto requestList = readArray<RegisterRequest>(*requests, readRegisterRequest);
    if (!requestList)
        return std::unexpected(requestList.error());
    auto keyList = readArray<RegisteredKey>(*keys, readRegisteredKey);
    if (!keyList)
        return std::unexpected(keyList.error());
    return U2fRegisterRequest{std::move(*requestList), std::move(*keyList)};
}

// This is tried only after the register reader fails, and any error it returns is dropped by
// from_json in favour of one generic message.
Read<U2fSignRequest> readSignData(const Members& members) {
    static constexpr std::array<std::string_view, 2> names = {"challenge", "registeredKeys"};
    auto fields = fieldsOf(members, names);
    if (!fields)
        return std::unexpected(fields.error());
    const auto [challenge, keys] = *fields;
    if (!challenge)
        return missing("challenge");
    if (!keys)
        return missing("registeredKeys");
    auto challengeText = readString(*challenge);
    if (!challengeText)
        return std::unexpected(challengeText.error());
    auto keyList = readArray<RegisteredKey>(*keys, readRegisteredKey);
    if (!keyList)
        return std::unexpected(keyList.error());
    return U2fSignRequest{std::move(*challengeText), std::move(*keyList)};
}

// Texts that are not UTF-8 make the writer throw; that becomes the writer's failure.
Read<std::string> dump(const nlohmann::ordered_json& json) {
    try {
        // dump() with its default arguments writes compact text with no indentation. Any
        // nlohmann::json::exception it throws is reported with the same UTF-8 message.
        return json.dump();
    } catch (const nlohmann::json::exception&) {
        return fail("invalid UTF-8 in a text");
    }
}

} // namespace

std::expected<U2fRequest, JsonError> U2fRequest::from_json(std::string_view json) {
    auto tree = parseJson(json);
    if (!tree)
        return std::unexpected(tree.error());
    // parseJson errors are forwarded as they come, and a top-level array or scalar fails here with
    // "expected struct U2fRequest".
    if (tree->kind != JsonValue::Kind::Object)
        return invalidType(*tree, "struct U2fRequest");

    U2fRequest request;
    // These flags record that a key was seen, apart from its value, so "appId": null followed by a
    // second "appId" still fails as a duplicate.
    bool haveType = false, haveAppId = false, haveTimeout = false, haveRequestId = false;
    Members rest;
    // Members are iterated by non-const reference so that unknown ones can be moved into rest,
    // since the tree is not used again.
    for (auto& [name, value] : tree->members) {
        const auto once = [&](bool& seen) -> Read<void> {
            if (seen)
                return fail(fmt::format("duplicate field `{}`", name));
            seen = true;
            return {};
        };
        // Unlike the other three keys, "type" is read by readVariant, so "type": null fails as the
        // wrong type instead of counting as absent.
        if (name == "type") {
            if (auto ok = once(haveType); !ok)
                return std::unexpected(ok.error());
            auto type = readVariant<U2fRequestType>(value, kRequestTypeNames, "U2fRequestType");
            if (!type)
                return std::unexpected(type.error());
            request.type = *type;
        } else if (name == "appId") {
            if (auto ok = once(haveAppId); !ok)
                return std::unexpected(ok.error());
            auto app = readOptionalString(&value);
            if (!app)
                return std::unexpected(app.error());
            request.app_id = std::move(*app);
        } else if (name == "timeoutSeconds") {
            if (auto ok = once(haveTimeout); !ok)
                return std::unexpected(ok.error());
            auto timeout = readOptionalU64(value);
            if (!timeout)
                return std::unexpected(timeout.error());
            request.timeout_seconds = *timeout;
        } else if (name == "requestId") {
            if (auto ok = once(haveRequestId); !ok)
                return std::unexpected(ok.error());
            auto id = readOptionalU64(value);
            if (!id)
                return std::unexpected(id.error());
            request.request_id = *id;
        } else {
            rest.push_back(JsonMember{std::move(name), std::move(value)});
        }
    }
    // The member's default of Register never stands in for a missing "type".
    if (!haveType)
        return missing("type");
    // Register data is tried first. An object holding "challenge" and "registeredKeys" but no
    // "registerRequests" fails that reader on the missing field and is then read as sign data. An
    // object holding all three becomes register data, and its "challenge" is ignored. Both
    // readers' errors are discarded.
    if (auto registerData = readRegisterData(rest)) {
        request.data = std::move(*registerData);
    } else if (auto signData = readSignData(rest)) {
        request.data = std::move(*signData);
    } else {
        return fail("data did not match any variant of untagged enum Request");
    }
    return request;
}

std::expected<std::string, JsonError> ClientData::to_json() const {
    nlohmann::ordered_json json;
    // With typ FinishEnrollment, challenge "c", origin "o" and no cid_pubkey, the output is
    // {"typ":"navigator.id.finishEnrollment","challenge":"c","origin":"o"}.
    json["typ"] = kClientDataTypeNames[static_cast<std::size_t>(typ)];
    json["challenge"] = challenge;
    json["origin"] = origin;
    if (cid_pubkey)
        json["cid_pubkey"] = *cid_pubkey;
    return dump(json);
}

std::expected<ClientData, JsonError> ClientData::from_json(std::span<const std::uint8_t> json) {
    // The bytes go to parseJson as they are, and a non-object root fails in objectFields. "typ",
    // "challenge" and "origin" are required, "cid_pubkey" may be absent or null, and unknown keys
    // are skipped.
    auto tree = parseJson(json);
    if (!tree)
        return std::unexpected(tree.error());
    static constexpr std::array<std::string_view, 4> names = {"typ", "challenge", "origin", "cid_pubkey"};
    auto fields = objectFields(*tree, names, "ClientData");
    if (!fields)
        return std::unexpected(fields.error());
    const auto [typ, challenge, origin, cidPubkey] = *fields;
    if (!typ)
        return missing("typ");
    if (!challenge)
        return missing("challenge");
    if (!origin)
        return missing("origin");
    ClientData data;
    auto type = readVariant<ClientDataType>(*typ, kClientDataTypeNames, "ClientDataType");
    if (!type)
        return std::unexpected(type.error());
    data.typ = *type;
    auto challengeText = readString(*challenge);
    if (!challengeText)
        return std::unexpected(challengeText.error());
    data.challenge = std::move(*challengeText);
    auto originText = readString(*origin);
    if (!originText)
        return std::unexpected(originText.error());
    data.origin = std::move(*originText);
    auto cid = readOptionalString(cidPubkey);
    if (!cid)
        return std::unexpected(cid.error());
    data.cid_pubkey = std::move(*cid);
    return data;
}

std::expected<std::string, JsonError> U2fResponse::to_json() const {
    nlohmann::ordered_json data;
    // The inner object is built first so that an out-of-range error code fails before anything is
    // written. Each record writes its own keys in a fixed order, and nothing marks which record
    // was chosen.
    if (const auto* reg = std::get_if<U2fRegisterResponse>(&response_data)) {
        data["version"] = reg->version;
        data["registrationData"] = reg->registration_data;
        data["clientData"] = reg->client_data;
    } else if (const auto* sign = std::get_if<U2fSignResponse>(&response_data)) {
        data["keyHandle"] = sign->key_handle;
        data["signatureData"] = sign->signature_data;
        data["clientData"] = sign->client_data;
    } else {
        const auto& error = std::get<ClientError>(response_data);
        // error_code is unsigned, so only the upper bound needs checking: 9 is written, and 10
        // fails.
        if (error.error_code > 9)
            return fail("errorCode must be a single digit");
        // The code is written as a JSON number, and "errorMessage" appears only when one is set.
        data["errorCode"] = error.error_code;
        if (error.error_message)
            data["errorMessage"] = *error.error_message;
    }
    // The top-level order is "type", then "requestId" when present, then "responseData". For
    // example, a sign response with request id 7 begins
    // {"type":"u2f_sign_response","requestId":7,...
    nlohmann::ordered_json json;
    json["type"] = kResponseTypeNames[static_cast<std::size_t>(type)];
    if (request_id)
        json["requestId"] = *request_id;
    json["responseData"] = std::move(data);
    return dump(json);
}

} // namespace mirelle::u2f::proto::web_message
