// A scripted ASPI library for the ASPI layer's tests: the module test_aspiscript.so forwards its
// two entries to the functions a test sets here and records every request block it was given.
#pragma once

#include <functional>
#include <vector>

#include "aspi/wnaspi32.h"

struct AspiScript {
  DWORD supportInfo = 0x0101;
  std::function<DWORD(SRB_HAInquiry*)> haInquiry;
  std::function<DWORD(SRB_ExecSCSICmd*)> exec;
  std::vector<SRB_HAInquiry> haInquiries;  // as sent
  std::vector<SRB_ExecSCSICmd> sent;       // as sent, before the answer

  void Reset() { *this = AspiScript{}; }
};

using AspiScriptGetProc = AspiScript* (*)();
