// INQUIRY: 36 bytes of standard data; vital product data pages are not supported.
#include <algorithm>
#include <cstring>

#include "commands/commands.h"
#include "kmvsim/camera.h"

namespace kmvsim {

namespace {
// Text longer than the field is cut and shorter text is padded with spaces, not zeros; offset +
// width must lie within data.
void PutText(std::vector<uint8_t>& data, size_t offset, size_t width, const std::string& text) {
  for (size_t i = 0; i < width; ++i) data[offset + i] = i < text.size() ? static_cast<uint8_t>(text[i]) : ' ';
}
}  // namespace

Reply CmdInquiry(CommandContext& ctx) {
  const bool evpd = (ctx.cdb[1] & 0x01) != 0;
  if (evpd || ctx.cdb[2] != 0) return Reply::Check(kSenseIllegalRequest, kAscInvalidFieldInCdb);
  std::vector<uint8_t> data(36, 0);
  data[0] = ctx.camera.Peripheral();
  data[2] = 0x02;  // SCSI-2
  data[3] = 0x02;  // response data format
  // Additional length counts the bytes after this one: 31.
  data[4] = 36 - 5;
  PutText(data, 8, 8, ctx.camera.Vendor());
  PutText(data, 16, 16, ctx.camera.Product());
  PutText(data, 32, 4, ctx.camera.Revision());
  const size_t allocation = ctx.cdb[4];
  // A short allocation length cuts the reply but leaves byte 4 at 31; zero gives an empty, still
  // good reply.
  data.resize(std::min(data.size(), allocation));
  return Reply::Data(std::move(data));
}

}  // namespace kmvsim
