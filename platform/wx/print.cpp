/*
 * Provides the Windows printing calls on top of wx by recording a document and replaying it. An
 * HDC here is a pointer to a heap record that CreatePrinterDC makes and DeleteDC frees.
 * StretchDIBits stores pictures in the pixels of a 300 dpi page, and nothing is printed until
 * EndDoc sends the stored pages to a PostScript file or through wxPrinter. The calls must nest as
 * StartDocA, StartPage, EndPage, EndDoc; flags in the record refuse a document or page call that
 * is out of order. The pages outlive EndDoc, so PrintedPages can still return them.
 */
#include "winplat_wx/print.h"

#include <wx/cmndata.h>
#include <wx/dcps.h>
#include <wx/print.h>
#include <wx/printdlg.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "winplat_wx/dib_image.h"
#include "winplat_wx/modal_ui.h"
#include "winplat_wx/modeless.h"

namespace {

// PageSize and GetDeviceCaps both use this value, so the page a caller lays out by is the one
// DrawPage scales from.
constexpr int kDpi = 300;

// inPage is set only while inDoc is, and while it is set pages.back() is the open page.
struct PrinterDc {
  winplat::PrintSetup setup;
  wxPrintData data;
  // Portrait size in millimetres, kept when the print data names no paper size.
  wxSize paperMm{210, 297};
  int stretchMode = COLORONCOLOR;
  bool inDoc = false, inPage = false;
  std::string docName;
  std::vector<std::vector<winplat::PrintedPicture>> pages;
  int nextJob = 1;
};

// Expects null, which stays null, or a handle from CreatePrinterDC that has not been deleted.
PrinterDc* Of(HDC hdc) {
  return reinterpret_cast<PrinterDc*>(hdc);
}

// An inch is 25.4 mm, written as 254 tenths to stay in integers, and the fraction is dropped: 210
// mm gives 630000 / 254 = 2480 pixels, 297 mm gives 3507.
wxSize PageSize(const PrinterDc& p) {
  return wxSize(static_cast<int>(p.paperMm.x * kDpi * 10 / 254), static_cast<int>(p.paperMm.y * kDpi * 10 / 254));
}

// Draws a page's pictures on dc, the device's pixels scaled to the dc's page.
void DrawPage(wxDC& dc, const PrinterDc& p, const std::vector<winplat::PrintedPicture>& page) {
  const wxSize device = PageSize(p);
  wxCoord w = 0, h = 0;
  dc.GetSize(&w, &h);
  if (w <= 0 || h <= 0) return;
  // One scale for both directions: a paper of other proportions keeps the picture's.
  const double sx = std::min(static_cast<double>(w) / device.x, static_cast<double>(h) / device.y), sy = sx;
  for (const auto& pic : page) {
    // Rounded to the nearest pixel but never below 1, as an image cannot be scaled to nothing: a
    // width of 3 at scale 0.1 would round to 0 and becomes 1.
    const int tw = std::max(1, static_cast<int>(pic.place.width * sx + 0.5));
    const int th = std::max(1, static_cast<int>(pic.place.height * sy + 0.5));
    const wxImage scaled = pic.image.Scale(tw, th, wxIMAGE_QUALITY_NEAREST);
    dc.DrawBitmap(wxBitmap(scaled), static_cast<int>(pic.place.x * sx), static_cast<int>(pic.place.y * sy));
  }
}

// Holds the record by reference, so the record must outlive the printout.
class ReplayPrintout : public wxPrintout {
 public:
  explicit ReplayPrintout(const PrinterDc& p) : wxPrintout(wxString::FromUTF8(p.docName)), p_(p) {}
  bool OnPrintPage(int page) override {
    if (!HasPage(page) || !GetDC()) return false;
    // wx numbers pages from 1, the vector from 0.
    DrawPage(*GetDC(), p_, p_.pages[page - 1]);
    return true;
  }
  bool HasPage(int page) override { return page >= 1 && page <= static_cast<int>(p_.pages.size()); }
  void GetPageInfo(int* minPage, int* maxPage, int* from, int* to) override {
    *minPage = *from = 1;
    *maxPage = *to = static_cast<int>(p_.pages.size());
  }

 private:
  const PrinterDc& p_;
};

bool PrintToFile(PrinterDc& p) {
  // Works on a copy, so the file name and file mode do not stay in the record's own print data.
  wxPrintData data(p.data);
  data.SetFilename(wxString::FromUTF8(p.setup.outputFile));
  data.SetPrintMode(wxPRINT_MODE_FILE);
  wxPostScriptDC dc(data);
  if (!dc.IsOk() || !dc.StartDoc(wxString::FromUTF8(p.docName))) return false;
  for (const auto& page : p.pages) {
    dc.StartPage();
    DrawPage(dc, p, page);
    dc.EndPage();
  }
  dc.EndDoc();
  return true;
}

bool PrintToPrinter(PrinterDc& p) {
  wxPrintDialogData dialogData(p.data);
  wxPrinter printer(&dialogData);
  ReplayPrintout printout(p);
  // Without the question there is no dialog, so no parent window is needed and no activation has
  // to be given back.
  if (!p.setup.askWhenPrinting) return printer.Print(nullptr, &printout, false);
  wxWindow* parent = p.setup.owner ? reinterpret_cast<wxWindow*>(p.setup.owner) : wxGetActiveWindow();
  winplat::ReturnActivation back(parent);
  if (printer.Print(parent, &printout, true)) return true;
  // Cancel in the print dialog: nothing printed, nothing failed.
  return wxPrinter::GetLastError() == wxPRINTER_CANCELLED;
}

// The packed DIB of a header and its separate bits.
std::string PackedDib(const void* bits, const BITMAPINFO* info) {
  const BITMAPINFOHEADER& h = info->bmiHeader;
  // A zero biClrUsed means a full table for up to 8 bits a pixel (256 colours for 8) and no table
  // above that.
  const uint32_t colours = h.biClrUsed ? h.biClrUsed : (h.biBitCount <= 8 ? 1u << h.biBitCount : 0u);
  const uint64_t width = static_cast<uint32_t>(h.biWidth);
  // The height is negative for a top-down DIB. It is widened to 64 bits before the sign changes,
  // as the lowest 32-bit value has no positive counterpart.
  const uint64_t rows = h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
  // Rows are padded to 4 bytes: 10 pixels of 24 bits are 240 bits, and 271 / 32 * 4 gives 32 bytes
  // instead of 30. Rows of 48-bit pixels are taken without padding.
  const uint64_t stride = h.biBitCount == 48 ? width * 6 : (width * h.biBitCount + 31) / 32 * 4;
  const size_t head = h.biSize + colours * sizeof(RGBQUAD);
  std::string dib(head + stride * rows, '\0');
  std::memcpy(dib.data(), info, head);
  std::memcpy(dib.data() + head, bits, stride * rows);
  return dib;
}

}  // namespace

namespace winplat {

// GTK's print dialog is part of a print operation: a wxPrintDialog on its own answers Cancel even
// when the user pressed Print, so nothing would ever be printed. The dialog comes up at EndDoc.
int WxModalUi::PrintDialog(HWND owner, PrintSetup* setup) {
  // EndDoc prints to a file whenever outputFile is set, so a name left from earlier use has to go
  // for the job to reach the print dialog.
  setup->outputFile.clear();
  setup->printer.reset();
  setup->askWhenPrinting = true;
  setup->owner = owner;
  return IDOK;
}

HDC CreatePrinterDC(const PrintSetup& setup) {
  // With no file, no printer and no dialog to come, EndDoc would have no destination.
  if (setup.outputFile.empty() && !setup.printer && !setup.askWhenPrinting) return nullptr;
  auto* p = new PrinterDc;
  p->setup = setup;
  if (setup.printer) p->data = *std::static_pointer_cast<wxPrintData>(setup.printer);
  const wxSize mm = p->data.GetPaperSize();
  if (mm.x > 0 && mm.y > 0) p->paperMm = mm;
  // The paper size is taken as portrait, so landscape swaps its sides: 210 x 297 becomes 297 x
  // 210.
  if (p->data.GetOrientation() == wxLANDSCAPE) p->paperMm = wxSize(p->paperMm.y, p->paperMm.x);
  return reinterpret_cast<HDC>(p);
}

std::vector<std::vector<PrintedPicture>> PrintedPages(HDC hdc) {
  return hdc ? Of(hdc)->pages : std::vector<std::vector<PrintedPicture>>{};
}

}  // namespace winplat

int GetDeviceCaps(HDC hdc, int index) {
  PrinterDc* p = Of(hdc);
  if (!p) return 0;
  switch (index) {
    case HORZRES:
      return PageSize(*p).x;
    case VERTRES:
      return PageSize(*p).y;
    case HORZSIZE:
      return p->paperMm.x;
    case VERTSIZE:
      return p->paperMm.y;
    case LOGPIXELSX:
    case LOGPIXELSY:
      return kDpi;
    case RASTERCAPS:
      return RC_BITBLT | RC_STRETCHBLT | RC_STRETCHDIB;
    default:
      return 0;
  }
}

int StartDocA(HDC hdc, const DOCINFOA* info) {
  PrinterDc* p = Of(hdc);
  if (!p || p->inDoc) return SP_ERROR;
  p->inDoc = true;
  // The previous document's pages are dropped only here, not when it ends. Job numbers start at 1
  // for each record, so they cannot be mistaken for SP_ERROR, which is negative.
  p->pages.clear();
  p->docName = info && info->lpszDocName ? info->lpszDocName : "";
  return p->nextJob++;
}

int StartPage(HDC hdc) {
  PrinterDc* p = Of(hdc);
  if (!p || !p->inDoc || p->inPage) return SP_ERROR;
  p->inPage = true;
  // Added even if no picture follows, so an empty page still counts and comes out blank.
  p->pages.emplace_back();
  return 1;
}

int EndPage(HDC hdc) {
  PrinterDc* p = Of(hdc);
  if (!p || !p->inPage) return SP_ERROR;
  p->inPage = false;
  return 1;
}

int EndDoc(HDC hdc) {
  PrinterDc* p = Of(hdc);
  if (!p || !p->inDoc || p->inPage) return SP_ERROR;
  // Cleared before printing, so a failed print also closes the document and StartDocA can be
  // called again.
  p->inDoc = false;
  const bool ok = p->setup.outputFile.empty() ? PrintToPrinter(*p) : PrintToFile(*p);
  return ok ? 1 : SP_ERROR;
}

int AbortDoc(HDC hdc) {
  PrinterDc* p = Of(hdc);
  if (!p || !p->inDoc) return SP_ERROR;
  // Unlike EndDoc, this is accepted in the middle of a page, so both flags are cleared.
  p->inDoc = p->inPage = false;
  p->pages.clear();
  return 1;
}

int SetStretchBltMode(HDC hdc, int mode) {
  PrinterDc* p = Of(hdc);
  if (!p) return 0;
  const int previous = p->stretchMode;
  p->stretchMode = mode;
  return previous;
}

int StretchDIBits(HDC hdc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                  int srcHeight, const void* bits, const BITMAPINFO* info, UINT, DWORD) {
  PrinterDc* p = Of(hdc);
  if (!p || !p->inPage || !bits || !info || destWidth <= 0 || destHeight <= 0 || srcWidth <= 0 || srcHeight <= 0)
    return 0;
  const std::string dib = PackedDib(bits, info);
  wxImage image;
  if (winplat::DibToImage(dib.data(), dib.size(), &image) != 0) return 0;
  // The source rectangle counts rows from the bottom of a bottom-up DIB, as the system's does.
  const int top =
      info->bmiHeader.biHeight > 0 && info->bmiHeader.biBitCount <= 24 ? image.GetHeight() - (ySrc + srcHeight) : ySrc;
  // With a bottom-up picture of 100 rows, ySrc 10 and srcHeight 20 give top 70. Clipping keeps
  // GetSubImage inside the picture, and a rectangle wholly outside it stores nothing.
  const wxRect src = wxRect(xSrc, top, srcWidth, srcHeight).Intersect(wxRect(image.GetSize()));
  if (src.IsEmpty()) return 0;
  // GetSubImage makes an image of its own, so the caller may free its bits as soon as this
  // returns.
  p->pages.back().push_back({wxRect(xDest, yDest, destWidth, destHeight), image.GetSubImage(src)});
  return src.height;
}

BOOL DeleteDC(HDC hdc) {
  PrinterDc* p = Of(hdc);
  if (!p) return FALSE;
  delete p;
  return TRUE;
}
