#pragma once
// Gives the kernel back the pages of loaded code that this process holds mapped: the program's
// and its libraries' code and read-only data, which are unchanged copies of their files. The
// pages stay in the page cache and come back on first use, as they would after the kernel
// reclaimed them under memory pressure. Used once the AI window's page is discarded: the page
// touched tens of MB of the browser engine's and the graphics driver's code that the program
// does not need until the window opens again.

#include <QByteArray>
#include <QtGlobal>

#include <vector>

struct AddressRange {
    quintptr begin = 0;
    quintptr end = 0;
};

// The ranges of a /proc/<pid>/smaps text that hold only file pages as they are on disk: a
// private, not writable mapping of a file that still exists, with no private (changed) page
// resident or swapped. A mapping whose fields cannot all be read is left out.
std::vector<AddressRange> cleanFileRanges(const QByteArray &smaps);

// Unmaps this process's pages of the loaded objects' read-only segments that lie in a clean
// file range. Never touches writable or relocated (RELRO) segments, nor an object with text
// relocations; the loader's lock keeps every object mapped meanwhile. Returns the bytes of
// address space released (0 where nothing could be, or on failure).
qint64 releaseLoadedCodePages();
