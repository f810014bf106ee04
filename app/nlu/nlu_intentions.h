#pragma once
// The intention record of one NLU session: filled by the NLU client, acted on by the
// intention executor. A fresh record has domain 0, engine 0, no sentence and no slots.

#include <cstdint>
#include <string>
#include <vector>

struct NluIntentionSlot {
    uint16_t key = 0;  // the item's tag, 0..255
    std::string value; // UTF-8
};

struct NLU_INTENTIONS_ {
    uint8_t domain = 0;
    uint8_t engine = 0;
    std::string sentence; // UTF-8
    std::vector<NluIntentionSlot> intentSlots; // "slots" is a Qt keyword
};
