// Commands to a simulated camera, as a bus replacement sends them.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "kmvsim/bus.h"

namespace simtest {

// The outcome with the host's buffer; bytes the camera did not deliver keep the fill that Send put
// there.
struct Answer {
  kmvsim::BusResult result;
  std::vector<uint8_t> data;
};

// The buffer is filled with 0xEE, so a test can tell which bytes the camera wrote. For a data-out
// command the same fill is what goes to the camera: length 2 sends EE EE. The request holds plain
// pointers into cdb and a.data, so both must outlive Execute.
inline Answer Send(int adapter, int target, std::vector<uint8_t> cdb, kmvsim::Direction dir, size_t length) {
  Answer a;
  a.data.assign(length, 0xEE);
  kmvsim::BusRequest req;
  req.adapter = adapter;
  req.target = target;
  req.cdb = cdb.data();
  req.cdbLength = cdb.size();
  req.direction = dir;
  req.data = length ? a.data.data() : nullptr;
  req.dataLength = length;
  a.result = kmvsim::Bus::Instance().Execute(req);
  return a;
}

// A data-out command with these bytes.
inline kmvsim::BusResult SendData(int adapter, int target, std::vector<uint8_t> cdb, std::vector<uint8_t> data) {
  kmvsim::BusRequest req;
  req.adapter = adapter;
  req.target = target;
  req.cdb = cdb.data();
  req.cdbLength = cdb.size();
  req.direction = kmvsim::Direction::kOut;
  req.data = data.data();
  req.dataLength = data.size();
  return kmvsim::Bus::Instance().Execute(req);
}

// A READ(10) or SEND(10) CDB: data type code, qualifier, transfer length.
inline std::vector<uint8_t> Cdb10(uint8_t op, uint8_t type, uint16_t qualifier, uint32_t length) {
  // The length field has 24 bits: 860 becomes 00 03 5C, and anything above 0xFFFFFF would lose its
  // top byte.
  return {op,
          0,
          type,
          0,
          static_cast<uint8_t>(qualifier >> 8),
          static_cast<uint8_t>(qualifier),
          static_cast<uint8_t>(length >> 16),
          static_cast<uint8_t>(length >> 8),
          static_cast<uint8_t>(length),
          0};
}

// Big-endian fields of the camera's blocks.
inline void PutU16(std::vector<uint8_t>& b, size_t at, unsigned v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}

// Copies the bit pattern and stores the high half first: 1.0f is 0x3F800000 and gives 3F 80 00 00.
inline void PutFloat(std::vector<uint8_t>& b, size_t at, float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  PutU16(b, at, u >> 16);
  PutU16(b, at + 2, u & 0xFFFF);
}

// allocation goes into the CDB and length sizes the host's buffer; they are separate so that a
// test can make them disagree.
inline Answer Inquiry(int adapter, int target, uint8_t allocation = 36, size_t length = 36) {
  return Send(adapter, target, {0x12, 0, 0, 0, allocation, 0}, kmvsim::Direction::kIn, length);
}

inline Answer TestUnitReady(int adapter, int target) {
  return Send(adapter, target, {0, 0, 0, 0, 0, 0}, kmvsim::Direction::kNone, 0);
}

// The attention is off by default, so that a test's first command is not answered with CHECK
// CONDITION.
inline kmvsim::Config OneCamera(const char* model, int adapter = 0, int target = 2, bool attention = false) {
  kmvsim::Config c;
  c.cameras.push_back(kmvsim::MakeCamera(model, adapter, target));
  c.cameras.back().powerOnAttention = attention;
  return c;
}

}  // namespace simtest
