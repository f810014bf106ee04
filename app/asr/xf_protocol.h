#pragma once
// The wire protocol of the XF streaming dictation service (websocket, version 2, "/v2/iat",
// dictation domain "iat" with dynamic correction "wpgs"): the signed address, the audio
// frames and the interpretation of the service's replies.
//
// Service configuration (services.ini in the data folder, see service_config.h); nothing
// is built in and none of these values, nor the signed address built from them, is logged:
//   "dictation/host"        main dictation host, used for the languages "zh_cn" and "en_us";
//                           "host" or "host:port" (port 443 when absent)
//   "dictation/minor_host"  minor-language host, used for every other language; same form
//   "dictation/app_id"      application id, sent in the first frame
//   "dictation/api_key"     API key, named in the signed authorization
//   "dictation/api_secret"  API secret, the HMAC-SHA256 key (its UTF-8 bytes, not decoded)

#include <QDateTime>
#include <QJsonObject>
#include <QString>

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace DictationConfigKey {
inline constexpr const char *Host = "dictation/host";
inline constexpr const char *MinorHost = "dictation/minor_host";
inline constexpr const char *AppId = "dictation/app_id";
inline constexpr const char *ApiKey = "dictation/api_key";
inline constexpr const char *ApiSecret = "dictation/api_secret";
} // namespace DictationConfigKey

inline constexpr const char *kDictationPath = "/v2/iat";
// PCM held back while a connection opens goes out in frames of this many bytes (64 ms).
inline constexpr int kBacklogFrameBytes = 2048;

// Signed address of the main / minor-language host (from the service configuration),
// dated now. Empty when the host is not configured or not valid.
QString MakeUrl(const QString &apiSecret, const QString &apiKey);
QString MakeMinorLanguageUrl(const QString &apiSecret, const QString &apiKey);
// Only "zh_cn" and "en_us", compared exactly, go to the main host.
bool usesMainDictationHost(const std::string &language);

// The value of the "authorization" query key (Base64 of the authorization origin).
QString MakeAuthorization(const QString &host, const QString &date, const QString &path,
                          const QString &apiSecret, const QString &apiKey);

// "ddd,dd MMM yyyy HH:mm:ss t" in English whatever the process locale, e.g.
// "Mon,07 Dec 2026 09:05:03 UTC".
QString signatureDate(const QDateTime &time);
// Signed "wss" address for hostAndPort ("host" or "host:port") at the given time.
// The signature and the "host" query key carry the bare host name; the port, when given,
// only selects where to connect. Empty when hostAndPort is not valid.
QString makeSignedUrl(const QString &hostAndPort, const QString &apiSecret,
                      const QString &apiKey, const QDateTime &time);

// The JSON text of one audio frame (status 0 first, 1 later, 2 last); empty for any
// other status. ridPunctuation gives "ptt" 0 in the first frame.
QString buildDictationFrame(int frameStatus, const QString &appId, const std::string &language,
                            const std::string &accent, bool ridPunctuation,
                            const char *data, int length);

// The results of one utterance, by sequence number, and the numbers replaced so far.
struct DictationResults {
    std::map<int, QJsonObject> results;
    std::set<int> replaced;
    void clear()
    {
        results.clear();
        replaced.clear();
    }
};

// What one accepted reply reports to the recognition callback.
struct DictationReply {
    int sn = 0;
    std::string text;        // UTF-8, fullwidth commas turned into ", "
    std::vector<int> range;  // empty, or [first, last] as the service sent it
    bool finalReply = false; // data.status was 2
};

// Interprets one message of the service and stores its result. Returns nothing (and
// changes nothing) for a message that is dropped: not JSON, a non-zero code, no data;
// the reason goes to standard output. The replaced numbers are limited to results that
// exist (and never include the reply's own number), however wide the peer's range.
std::optional<DictationReply> interpretDictationReply(const std::string &payload,
                                                      DictationResults &state);

// The words of every result that is not replaced, in ascending sequence order, unchanged.
std::string joinedDictationText(const DictationResults &state);

// Text of a result object: every w of every cw of every ws, in order, no separators.
// With typedForm, each fullwidth comma becomes ", ".
std::string dictationResultWords(const QJsonObject &result, bool typedForm);
