#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "autofill/connectivity/Url.h"
#include "autofill/connectivity/UrlRequest.h"
#include "autofill/connectivity/UrlSession.h"
#include "autofill/support/SecretBytes.h"

namespace keelfill {

// The one HTTPS session of Keelfill and the three ways its requests are built.
namespace AutofillNetwork {

// Form fields in the order they are written (servers must not depend on it). Values may be secrets.
using FormFields = std::vector<std::pair<std::string, SecretString>>;

// Created on first use, from any thread, and kept until the process ends: requests time out after 15 seconds
// (idle or whole), and a TrustDelegate judges every server.
UrlSession& session();

// POST with the form encoding of the fields and only "Content-Type: application/x-www-form-urlencoded".
UrlRequest formRequest(const Url& url, const FormFields& fields);
// GET with only "Accept: application/json" and "Authorization: Bearer <token>".
UrlRequest getRequest(const Url& url, std::string_view accessToken);
// The method and body given, with only "Content-Type: application/json" and "Authorization: Bearer <token>".
UrlRequest jsonRequest(const Url& url, std::string_view method, std::string_view body, std::string_view accessToken);

// key=value pairs joined with "&": keys as they are, values percent-encoded except for letters, marks and digits
// of every script and "-", ".", "_", "~".
SecretString formEncode(const FormFields& fields);

} // namespace AutofillNetwork

} // namespace keelfill
