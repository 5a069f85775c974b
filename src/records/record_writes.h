// Writes of the call convention: insert, update and delete of the current record
// under the record's lock, and the transactions that group them.
#pragma once

#include <cstdint>

#include "records/record_handles.h"

namespace korvidan {

// Insert (along keyNumber), update or delete (of the current record).
int16_t WriteRecord(Handle& handle, uint8_t* positionBlock, Block& block, int16_t operation,
                    void* dataBuffer, int32_t& dataLength, void* keyBuffer, int16_t keyNumber);
// Begin, end or abort a transaction.
int16_t Transaction(Handle& handle, int16_t operation);

}  // namespace korvidan
