#pragma once
// TLS of every request of the updater: Qt's checks against the system's trust store, TLS 1.2
// or later, and, when SSL_CERT_FILE names a file, the certificates in it as well (the rule
// OpenSSL's default verify paths apply to the main program's clients).

void configureTls();
