// Commands to a simulated camera, as a bus replacement sends them.
#pragma once

#include <cstdint>
#include <vector>

#include "kmvsim/bus.h"

namespace simtest {

struct Answer {
  kmvsim::BusResult result;
  std::vector<uint8_t> data;
};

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

inline Answer Inquiry(int adapter, int target, uint8_t allocation = 36, size_t length = 36) {
  return Send(adapter, target, {0x12, 0, 0, 0, allocation, 0}, kmvsim::Direction::kIn, length);
}

inline Answer TestUnitReady(int adapter, int target) {
  return Send(adapter, target, {0, 0, 0, 0, 0, 0}, kmvsim::Direction::kNone, 0);
}

inline kmvsim::Config OneCamera(const char* model, int adapter = 0, int target = 2, bool attention = false) {
  kmvsim::Config c;
  c.cameras.push_back(kmvsim::MakeCamera(model, adapter, target));
  c.cameras.back().powerOnAttention = attention;
  return c;
}

}  // namespace simtest
