#pragma once
// Acts on the intention the NLU server returned: builds a search or site address from the
// record's slots and hands it to the caller's opener (the recognize threads pass the
// desktop launcher's openUrl; this layer does not reach the desktop itself).

#include "nlu/nlu_intentions.h"

#include <QUrl>

#include <functional>
#include <string>
#include <vector>

// Opens a web address; true when the desktop accepted it.
using UrlOpener = std::function<bool(const QUrl &)>;

// True when an address was built and the desktop accepted it; false when no rule applies,
// a needed slot is missing, or the address was refused.
bool ExecuteIntention(const NLU_INTENTIONS_ &intentions, const UrlOpener &opener);

// The value of the first slot with that key; text is left as it was when there is none.
bool FindSlot(const std::vector<NluIntentionSlot> &intentSlots, uint16_t key, std::string &text);

// Opens a web address (parsed leniently); only http and https addresses with a host are
// handed on. The answer is the desktop's.
bool NluOpenUrl(const std::string &text, const UrlOpener &opener);
