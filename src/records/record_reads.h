// Reads of the call convention: along a key from a value or from an end, next and
// previous from the current record (served from rows read ahead while nobody
// writes), by position, each optionally under a single-record no-wait lock.
#pragma once

#include <cstdint>

#include "records/record_handles.h"

namespace korvidan {

// Hands a record to the caller: what fits of it in the data buffer (22 when not all of
// it fits) and, for a key (not -1), the key value in the key buffer.
int16_t Deliver(Handle& handle, int key, const char* data, size_t dataLength, void* dataBuffer,
                int32_t& bufferLength, void* keyBuffer);
// Makes a record the one next and previous go on from.
void SetAnchor(Handle& handle, int key, uint32_t position, const char* collating,
               size_t collatingLength, int64_t sequence);
// Get equal, next, previous, greater, greater or equal, less, less or equal, first, last.
int16_t ReadOperation(Handle& handle, uint8_t* positionBlock, Block& block, int16_t operation,
                      bool lock, void* dataBuffer, int32_t& dataLength, void* keyBuffer,
                      int16_t keyNumber);
// Get direct: the record at the position in the data buffer's first 4 bytes.
int16_t GetDirect(Handle& handle, uint8_t* positionBlock, Block& block, bool lock, void* dataBuffer,
                  int32_t& dataLength, void* keyBuffer, int16_t keyNumber);

}  // namespace korvidan
