#pragma once
// Reading a whole file that the user or an operator wrote, within a size bound: a file far
// larger than its kind ever is must not cost its size in memory.

#include <QtGlobal>

#include <string>

enum class BoundedRead {
    Whole,    // read to its end, at most the bound
    TooLarge, // more than the bound; what was read is not kept
    Failed,   // a read error other than an interruption
};

// Reads the open descriptor fd from where it stands to its end into text (replacing it),
// stopping as soon as more than maxBytes have come. An interrupted read is retried. fd stays
// open; on anything but Whole, text is emptied.
BoundedRead readAtMost(int fd, qint64 maxBytes, std::string &text);
