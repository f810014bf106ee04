#pragma once
// The NLU protocol's byte layer, free of any socket: the chunk builders the client
// sends, the reader of the server's chunks over any byte source, and the parser of the
// intention list. Plain C++ (its diagnostics go to Qt's log) so it can be tested and fuzzed
// on its own.
//
// A chunk is [type][session id][data length, 2 bytes big-endian][data].

#include "nlu/nlu_intentions.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace NluChunk {
constexpr uint8_t ClientId = 0x3A;
constexpr uint8_t Begin = 0x1A;
constexpr uint8_t Audio = 0x2A;
constexpr uint8_t InputFlush = 0x2C;
constexpr uint8_t SessionEnd = 0x1B; // from the client: end of session
constexpr uint8_t Status = 0x1B;     // from the server: the session's status
constexpr uint8_t Intention = 0x4A;

constexpr size_t HeaderSize = 4;
// Sizes of the senders' buffers.
constexpr size_t ClientIdCapacity = 128;
constexpr size_t BeginSize = 10;
constexpr size_t AudioSliceBytes = 4096;
constexpr size_t AudioCapacity = HeaderSize + 1 + AudioSliceBytes;
constexpr size_t FlushSize = 5;
constexpr size_t EndSize = 4;

// The intention list of one session is capped: a server that keeps sending intention
// chunks fails the read instead of growing it without end.
constexpr size_t MaxIntentionListBytes = 64 * 1024;
} // namespace NluChunk

// One diagnostic line of the NLU client, printf-style, to the log (a line end at the end of
// the text is dropped). The texts carry no server data beyond codes and lengths.
void NluDiagnostic(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Builders: write one chunk into out (capacity bytes) and return its length, or -1 when
// it would not fit (nothing meaningful is written then).
int NluBuildClientIdChunk(uint8_t *out, size_t capacity, const uint8_t *id, size_t length);
// Bit 0 of the flags is always set, bit 1 never; bit 2 on request.
int NluBuildBeginChunk(uint8_t *out, size_t capacity, uint8_t session, uint8_t first, uint8_t second,
                       uint16_t sampleRate, uint8_t third, bool bit2Flag);
// [audio value][pcm]; 1 to 4096 PCM bytes.
int NluBuildAudioChunk(uint8_t *out, size_t capacity, uint8_t session, uint8_t audioValue, const uint8_t *pcm,
                       size_t length);
int NluBuildFlushChunk(uint8_t *out, size_t capacity, uint8_t session, uint8_t flushValue);
int NluBuildEndChunk(uint8_t *out, size_t capacity, uint8_t session);

// A byte source with the contract of NluReadAll: fill exactly count bytes and return
// count, or return the first result of 0 (closed) or below (error).
using NluReader = std::function<int(uint8_t *buffer, int count)>;

// Reads the server's chunks until its status chunk: intention chunks (without their
// first 2 bytes) are appended to intentionList, other types are skipped. True when the
// status is 0. Fails on a read error or close, a chunk with no data, an intention chunk
// shorter than 2 bytes, a status chunk shorter than 2 bytes, a non-zero status, or a list
// that would exceed MaxIntentionListBytes.
bool NluReadIntentionChunks(const NluReader &read, std::string *intentionList);

// Parses the intention list into the record: tag 1 domain, 2 engine (first value byte,
// at least one), 3 sentence, every other tag a slot. Later domain, engine and sentence
// items overwrite earlier ones; slots accumulate. On an error (a zero-length domain or
// engine, an item whose header or value runs past the list) the record keeps what was
// set before it and false is returned. An empty list succeeds and changes nothing.
bool ParseIntentions(const std::string &intentionList, NLU_INTENTIONS_ *intentions);
