/*
 * Parses the smaps text into ranges without private pages, then walks the loaded objects and drops
 * the pages where a non-writable segment overlaps such a range. The parser keeps one current
 * mapping: a header line closes it and starts the next, field lines fill it in, and the end of the
 * text closes the last. The ranges are computed before the walk, and one struct carries them, the
 * page size and the byte total through the loader's callback.
 */
#include "platform/working_set.h"

#include <QFile>
#include <QList>

#include <algorithm>

#include <elf.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

struct Mapping {
    AddressRange range;
    bool candidate = false; // private, read-only, a file that exists
    // Both fields must have been seen before the mapping counts, so a text cut off midway yields
    // no range instead of passing for zero.
    bool sawAnonymous = false;
    bool sawSwap = false;
    bool changed = false; // a private page, resident or swapped
};

// "7f00-7f80 r-xp 00000000 08:01 1234   /usr/lib/x.so" -> the mapping, or false for a field line.
bool parseHeader(const QByteArray &line, Mapping *out)
{
    const QList<QByteArray> words = line.simplified().split(' ');
    if (words.size() < 5)
        return false;
    const QList<QByteArray> bounds = words.at(0).split('-');
    if (bounds.size() != 2)
        return false;
    bool okBegin = false, okEnd = false;
    const qulonglong begin = bounds.at(0).toULongLong(&okBegin, 16);
    const qulonglong end = bounds.at(1).toULongLong(&okEnd, 16);
    if (!okBegin || !okEnd || end <= begin)
        return false;
    const QByteArray &perms = words.at(1);
    if (perms.size() != 4)
        return false;
    *out = Mapping();
    out->range = {quintptr(begin), quintptr(end)};
    // Taken from the raw line, as simplified() would collapse runs of spaces inside a path; a name
    // such as [heap] has no slash and gives an empty path.
    const int pathAt = line.indexOf('/');
    const QByteArray path = pathAt < 0 ? QByteArray() : line.mid(pathAt).trimmed();
    bool okInode = false;
    const qulonglong inode = words.at(4).toULongLong(&okInode);
    // The execute flag is not tested, so code and read-only data both qualify.
    out->candidate = perms.at(0) == 'r' && perms.at(1) == '-' && perms.at(3) == 'p' && okInode && inode != 0 &&
                     !path.isEmpty() && !path.endsWith(" (deleted)");
    return true;
}

// Reads "Name:   12 kB"; true when the line is the named field.
bool field(const QByteArray &line, const char *name, qint64 *kb)
{
    if (!line.startsWith(name))
        return false;
    const QList<QByteArray> words = line.mid(int(qstrlen(name))).simplified().split(' ');
    bool ok = false;
    *kb = words.value(0).toLongLong(&ok);
    // -1 is not 0, so the caller counts an unreadable amount as a changed page.
    if (!ok)
        *kb = -1;
    return true;
}

void finish(const Mapping &m, std::vector<AddressRange> *out)
{
    if (m.candidate && m.sawAnonymous && m.sawSwap && !m.changed)
        out->push_back(m.range);
}

struct Walk {
    std::vector<AddressRange> clean;
    quintptr page = 4096;
    qint64 released = 0;
};

// Text relocations patch code pages in memory; dropping such a page would bring back the file's
// unpatched bytes.
bool hasTextRelocations(const dl_phdr_info *info)
{
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &h = info->dlpi_phdr[i];
        if (h.p_type != PT_DYNAMIC)
            continue;
        for (auto *d = reinterpret_cast<const ElfW(Dyn) *>(info->dlpi_addr + h.p_vaddr); d->d_tag != DT_NULL; ++d) {
            if (d->d_tag == DT_TEXTREL || (d->d_tag == DT_FLAGS && (d->d_un.d_val & DF_TEXTREL)))
                return true;
        }
    }
    return false;
}

// Called with the loader's lock held: no object is mapped or unmapped meanwhile.
int releaseObject(dl_phdr_info *info, size_t, void *data)
{
    auto *walk = static_cast<Walk *>(data);
    if (hasTextRelocations(info))
        return 0;
    AddressRange relro;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &h = info->dlpi_phdr[i];
        // Without such a header the range stays 0-0, which overlaps nothing in the test below.
        if (h.p_type == PT_GNU_RELRO)
            relro = {quintptr(info->dlpi_addr + h.p_vaddr), quintptr(info->dlpi_addr + h.p_vaddr + h.p_memsz)};
    }
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr) &h = info->dlpi_phdr[i];
        if (h.p_type != PT_LOAD || (h.p_flags & PF_W) || h.p_memsz == 0)
            continue;
        // Whole pages inside the segment only: a page it shares with a neighbour stays.
        const quintptr begin = (quintptr(info->dlpi_addr + h.p_vaddr) + walk->page - 1) & ~(walk->page - 1);
        // With 4096-byte pages a segment 0x1234-0x5678 shrinks to 0x2000-0x5000; one that covers
        // no whole page gets end <= begin and is skipped.
        const quintptr end = quintptr(info->dlpi_addr + h.p_vaddr + h.p_memsz) & ~(walk->page - 1);
        if (end <= begin || (relro.end > begin && relro.begin < end))
            continue;
        // A segment may span several mappings, so each overlap is released by itself:
        // 0x2000-0x5000 against a clean 0x1000-0x4000 releases 0x2000-0x4000 and adds 8192 bytes,
        // resident or not.
        for (const AddressRange &clean : walk->clean) {
            const quintptr from = std::max(begin, clean.begin);
            const quintptr to = std::min(end, clean.end);
            if (from < to && madvise(reinterpret_cast<void *>(from), to - from, MADV_DONTNEED) == 0)
                walk->released += qint64(to - from);
        }
    }
    // Zero lets dl_iterate_phdr go on to the next object.
    return 0;
}

} // namespace

std::vector<AddressRange> cleanFileRanges(const QByteArray &smaps)
{
    std::vector<AddressRange> out;
    Mapping current;
    for (const QByteArray &line : smaps.split('\n')) {
        // A mapping's first line starts with its address range; its fields with "Name:".
        const QByteArray first = line.left(line.indexOf(' '));
        if (first.contains('-') && !first.endsWith(':')) {
            // At the first header this closes the default mapping, which is no candidate and adds
            // nothing.
            finish(current, &out);
            current = Mapping();
            parseHeader(line, &current); // a malformed one is no candidate
            continue;
        }
        qint64 kb = 0;
        // The colon is part of the match: without it "Swap" would also take the SwapPss line.
        if (field(line, "Anonymous:", &kb)) {
            current.sawAnonymous = true;
            current.changed = current.changed || kb != 0;
        } else if (field(line, "Swap:", &kb)) {
            current.sawSwap = true;
            current.changed = current.changed || kb != 0;
        }
    }
    finish(current, &out);
    return out;
}

qint64 releaseLoadedCodePages()
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly))
        return 0;
    Walk walk;
    walk.clean = cleanFileRanges(smaps.readAll());
    const long page = sysconf(_SC_PAGESIZE);
    if (page > 0)
        walk.page = quintptr(page);
    dl_iterate_phdr(releaseObject, &walk);
    return walk.released;
}
