#pragma once
// Where the web front-end lives: services.ini "[frontend] url=https://host[:port][/path]".
// Address A is that root written with one trailing "/", address B the same without it
// (devices whose serial number is 16 characters long and begins "8B" get B). Only an https
// address counts; anything else is "not configured".

#include <QString>

struct FrontendAddress {
    QString withSlash;    // A, the default page address
    QString withoutSlash; // B
    // Not configured although the key has a value (it is no https address).
    bool refused = false;
    bool isConfigured() const { return !withSlash.isEmpty(); }
};

// The key of services.ini that holds the address, as the file writes it.
inline constexpr const char *FRONTEND_KEY_NAME = "[frontend] url";

// The two addresses from a configured value; both empty when it is not an https address
// with a host.
FrontendAddress frontendAddressFrom(const QString &value);
// From services.ini; a missing or unusable value is logged by its key only.
FrontendAddress frontendAddress();
