/*
 * Turns NLU protocol messages into bytes and back without touching a socket. The builders fill a
 * buffer supplied by the caller, with startChunk writing the common header and checking the room
 * before any data is copied. In the other direction NluReadIntentionChunks pulls chunks from a
 * reader function and joins the intention pieces into one string, which ParseIntentions then
 * splits into the record. The two must run in that order, because an item may be spread over
 * several chunks.
 */
#include "nlu/nlu_chunks.h"

#include <QtGlobal>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

void NluDiagnostic(const char *format, ...)
{
    char line[256];
    va_list args;
    va_start(args, format);
    // A longer text is cut to 255 characters plus the terminator; a negative result means a
    // formatting error, and nothing is logged.
    const int length = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (length < 0)
        return;
    // The log adds its own line end.
    size_t end = std::strlen(line);
    while (end > 0 && (line[end - 1] == '\n' || line[end - 1] == '\r'))
        line[--end] = '\0';
    // The text is passed as an argument, so a percent sign in it is not taken as a format.
    qDebug("%s", line);
}

namespace {
// Header plus data; -1 when it does not fit the buffer or the 16-bit length.
int startChunk(uint8_t *out, size_t capacity, uint8_t type, uint8_t session, size_t dataLength)
{
    // The header size is compared first because the subtraction is unsigned and would wrap for a
    // smaller capacity.
    if (dataLength > 0xFFFF || capacity < NluChunk::HeaderSize || dataLength > capacity - NluChunk::HeaderSize)
        return -1;
    out[0] = type;
    out[1] = session;
    // High byte first: 4097 data bytes (0x1001) are stored as 0x10, 0x01, and the returned size is
    // 4101.
    out[2] = uint8_t(dataLength >> 8);
    out[3] = uint8_t(dataLength & 0xFF);
    return int(NluChunk::HeaderSize + dataLength);
}
} // namespace

int NluBuildClientIdChunk(uint8_t *out, size_t capacity, const uint8_t *id, size_t length)
{
    const int size = startChunk(out, capacity, NluChunk::ClientId, 0, length);
    // An empty id gives a bare header, and id may then be null because it is not touched.
    if (size > 0 && length > 0)
        std::memcpy(out + NluChunk::HeaderSize, id, length);
    return size;
}

int NluBuildBeginChunk(uint8_t *out, size_t capacity, uint8_t session, uint8_t first, uint8_t second,
                       uint16_t sampleRate, uint8_t third, bool bit2Flag)
{
    const int size = startChunk(out, capacity, NluChunk::Begin, session, 6);
    if (size < 0)
        return -1;
    uint8_t *data = out + NluChunk::HeaderSize;
    data[0] = first;
    data[1] = second;
    data[2] = uint8_t(sampleRate >> 8);
    data[3] = uint8_t(sampleRate & 0xFF);
    data[4] = third;
    data[5] = uint8_t(0x01 | (bit2Flag ? 0x04 : 0x00));
    return size;
}

int NluBuildAudioChunk(uint8_t *out, size_t capacity, uint8_t session, uint8_t audioValue, const uint8_t *pcm,
                       size_t length)
{
    if (length == 0 || length > NluChunk::AudioSliceBytes)
        return -1;
    // The extra byte is the audio value that precedes the samples, so a full slice of 4096 bytes
    // makes a chunk of 4101.
    const int size = startChunk(out, capacity, NluChunk::Audio, session, length + 1);
    if (size < 0)
        return -1;
    out[NluChunk::HeaderSize] = audioValue;
    std::memcpy(out + NluChunk::HeaderSize + 1, pcm, length);
    return size;
}

int NluBuildFlushChunk(uint8_t *out, size_t capacity, uint8_t session, uint8_t flushValue)
{
    const int size = startChunk(out, capacity, NluChunk::InputFlush, session, 1);
    if (size > 0)
        out[NluChunk::HeaderSize] = flushValue;
    return size;
}

int NluBuildEndChunk(uint8_t *out, size_t capacity, uint8_t session)
{
    return startChunk(out, capacity, NluChunk::SessionEnd, session, 0);
}

bool NluReadIntentionChunks(const NluReader &read, std::string *intentionList)
{
    for (;;) {
        uint8_t type = 0, session = 0, length[2] = {0, 0};
        if (read(&type, 1) <= 0) {
            NluDiagnostic("NLU reading chunk type was failed.\n");
            return false;
        }
        if (read(&session, 1) <= 0) {
            NluDiagnostic("NLU reading session ID was failed\n");
            return false;
        }
        if (read(length, 2) <= 0) {
            NluDiagnostic("NLU reading chunk data length was failed.\n");
            return false;
        }
        // Big-endian: the bytes 0x01, 0x02 give 258. Two bytes also limit one chunk's data to
        // 65535.
        const int dataLength = (length[0] << 8) | length[1];
        std::vector<uint8_t> data(static_cast<size_t>(dataLength));
        // The data is read whatever the type is, since a skipped chunk left unread would be taken
        // for the next header. A length of 0 is refused before the call, because a reader's 0
        // means closed.
        if (dataLength == 0 || read(data.data(), dataLength) <= 0) {
            NluDiagnostic("NLU reading chunk data was failed.\n");
            return false;
        }

        if (type == NluChunk::Intention) {
            if (dataLength < 2) {
                NluDiagnostic("Invalid intention chunk.\n");
                return false;
            }
            const size_t piece = size_t(dataLength) - 2;
            // Checked before appending, so the list stays within the cap at all times.
            if (intentionList->size() + piece > NluChunk::MaxIntentionListBytes) {
                NluDiagnostic("Intention list is too long.\n");
                return false;
            }
            intentionList->append(reinterpret_cast<const char *>(data.data()) + 2, piece);
        } else if (type == NluChunk::Status) {
            if (dataLength < 2) {
                NluDiagnostic("Invalid status chunk.\n");
                return false;
            }
            const unsigned short status = static_cast<unsigned short>((data[0] << 8) | data[1]);
            // The only way out with success; a connection that ends before the status chunk fails
            // even when intentions have arrived.
            if (status == 0)
                return true;
            NluDiagnostic("Status code (\"%hu\") is not 0.\n", status);
            return false;
        }
    }
}

bool ParseIntentions(const std::string &intentionList, NLU_INTENTIONS_ *intentions)
{
    const auto *bytes = reinterpret_cast<const uint8_t *>(intentionList.data());
    const size_t size = intentionList.size();
    const char *error = nullptr;
    size_t offset = 0;
    while (offset < size && !error) {
        if (size - offset < 3) {
            error = "Truncated item header.";
            break;
        }
        // An item is a tag, a 2-byte big-endian length and the value: 01 00 01 04 sets the domain
        // to 4 and the next item starts at offset 4.
        const uint8_t tag = bytes[offset];
        const size_t valueLength = size_t((bytes[offset + 1] << 8) | bytes[offset + 2]);
        const size_t valueStart = offset + 3;
        // The header check keeps valueStart within size, so this subtraction cannot wrap.
        if (valueLength > size - valueStart) {
            error = "Item runs past the list.";
            break;
        }
        const std::string value(intentionList, valueStart, valueLength);
        switch (tag) {
        case 1:
        case 2:
            // The first value byte; an empty value is an error.
            if (valueLength == 0)
                error = tag == 1 ? "Invalid domain value." : "Invalid engine value.";
            else
                (tag == 1 ? intentions->domain : intentions->engine) = bytes[valueStart];
            break;
        case 3:
            intentions->sentence = value;
            break;
        default:
            intentions->intentSlots.push_back({tag, value});
            break;
        }
        // Moves on by at least the 3 header bytes, so the loop ends even when values are empty.
        offset = valueStart + valueLength;
    }
    if (error) {
        NluDiagnostic("Parse intentions error.\n");
        return false;
    }
    return true;
}
