// libFuzzer target: ExecuteIntention over arbitrary records. Bytes: engine, domain, then slots as
// [key][length][value]. Whatever is opened must be a web address; unless it is the record's ready
// address (slot 6), it must start with one of the site prefixes, the slot text escaped after it.
#include "core/common.h"
#include "nlu/intention_executor.h"

#include <cstdint>
#include <cstdlib>

namespace {
bool startsWithAPrefix(const QByteArray &address)
{
    for (const QString *prefix :
         {&SEARCH_PREFIX_BAIDU, &SEARCH_PREFIX_BING, &SEARCH_PREFIX_GOOGLE, &SITE_PREFIX_BAIDU_BAIKE,
          &SITE_PREFIX_SOGOU, &SITE_PREFIX_360, &SITE_PREFIX_SHOPPING, &SITE_PREFIX_RECIPE, &SITE_PREFIX_SOFTWARE,
          &SITE_PREFIX_STOCK, &SITE_PREFIX_VIDEO, &SITE_PREFIX_NEWS, &SITE_PREFIX_MUSIC, &SITE_PREFIX_MAP,
          &SITE_PREFIX_AUDIO, &SITE_PREFIX_TV}) {
        const QByteArray bytes = prefix->toLatin1();
        // The rest is escaped text: nothing but unreserved characters and escapes.
        if (address.startsWith(bytes)) {
            for (char c : address.mid(bytes.size()))
                if (!(isalnum(static_cast<unsigned char>(c)) || QByteArray("-._~%").contains(c)))
                    return false;
            return true;
        }
    }
    return false;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    NLU_INTENTIONS_ record;
    // Engines 3 and 7 have tables; keep most inputs on them.
    record.engine = data[0] % 4 == 0 ? 3 : data[0] % 4 == 1 ? 7 : data[0];
    record.domain = data[1];
    bool ready = false;
    for (size_t at = 2; at + 2 <= size;) {
        const uint16_t key = data[at];
        const size_t length = std::min<size_t>(data[at + 1], size - at - 2);
        record.intentSlots.push_back({key, std::string(reinterpret_cast<const char *>(data) + at + 2, length)});
        ready = ready || key == 6;
        at += 2 + length;
    }
    ready = ready && record.domain != 7;

    int opened = 0;
    ExecuteIntention(record, [&](const QUrl &url) {
        ++opened;
        if (!isWebAddress(url))
            abort();
        if (!ready && !startsWithAPrefix(url.toEncoded()))
            abort();
        return true;
    });
    if (opened > 1)
        abort();
    return 0;
}
